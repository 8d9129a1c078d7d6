#pragma once
// The body of the picture fuzz targets: arbitrary bytes as a picture of one
// kind through the render child's decoder, its header checks and the
// conversion into the page's RGB rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/PicturePages.h"

inline int FuzzPicture(PicturePages::Kind kind, const uint8_t* data, size_t size)
{
    const std::vector<char> bytes(data, data + size);
    PicturePages pages(kind);
    std::string problem;
    if (pages.Open(bytes, &problem)) {
        double width = 0;
        double height = 0;
        unsigned pixelsWide = 0;
        unsigned pixelsHigh = 0;
        std::vector<unsigned char> rgb;
        pages.Size(0, &width, &height, &problem);
        pages.Render(0, 1.0, &pixelsWide, &pixelsHigh, &rgb, &problem);
        // Every byte of the page is read, so that a short buffer shows.
        unsigned sum = 0;
        for (unsigned char value : rgb) {
            sum += value;
        }
        if (rgb.size() != size_t{pixelsWide} * pixelsHigh * 3 || sum == 0xFFFFFFFFu) {
            __builtin_trap();
        }
    }
    return 0;
}
