#pragma once
// Writes the data files of one model folder: the two colour profiles, the two
// black-area masks and the seven erase patterns, at the model's page size.
// Every picture is stored upright as the filter holds a page: a landscape card
// design is turned a quarter turn counter-clockwise, so the top edge of a
// landscape card (where an ISO magnetic stripe runs) is the left edge here.

#include <string>

class ModelDataWriter {
public:
    ModelDataWriter(std::string folder, unsigned width, unsigned height, unsigned dpi);
    bool WriteAll() const;

private:
    bool WriteMasks() const;
    bool WriteErasePatterns() const;
    std::string PathOf(const char* name) const { return m_folder + "/" + name; }

    std::string m_folder;
    unsigned m_width;
    unsigned m_height;
    unsigned m_dpi;
};
