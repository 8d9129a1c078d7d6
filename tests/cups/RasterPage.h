#pragma once
// A CUPS raster page read back with libcups: its header and its pixel lines.

#include "CardModels.h"

#include <cups/raster.h>

#include <string>
#include <vector>

class RasterPage {
public:
    // Every page of a raster file; pages whose lines could not all be read
    // are kept with Complete() false. Empty if the file is no CUPS raster.
    static std::vector<RasterPage> ReadAll(const std::string& path);

    const cups_page_header2_t& Header() const { return m_header; }
    bool Complete() const { return m_complete; }
    // Mean of red, green and blue at a spot of the page (24-bit chunked pages only), -1 outside.
    int Level(const CardSpot& spot) const;

private:
    cups_page_header2_t m_header{};
    std::vector<unsigned char> m_lines;
    bool m_complete = false;
};
