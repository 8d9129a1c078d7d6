#pragma once
// A rectangle of image positions. GetValidRect fills it with inclusive bounds
// (left/right are columns, top/bottom buffer rows); the ribbon senders reuse it
// as a band whose right and bottom carry the width and the height.

#include <cstdint>

struct tagXRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
