#pragma once
// Writes the data files of one model folder: the two colour profiles, the two
// black-area masks and the seven erase patterns, at the model's page size.
// Every picture is stored upright as the filter holds a page: a landscape card
// design is turned a quarter turn counter-clockwise, so the top edge of a
// landscape card (where an ISO magnetic stripe runs) is the left edge here.

#include <string>

#include "CardCanvas.h"

class ModelDataWriter {
public:
    ModelDataWriter(std::string folder, const CanvasSize& size);
    bool WriteAll() const;

private:
    bool WriteMasks() const;
    bool WriteErasePatterns() const;
    std::string PathOf(const char* name) const { return m_folder + "/" + name; }

    std::string m_folder;
    CanvasSize m_size;
};
