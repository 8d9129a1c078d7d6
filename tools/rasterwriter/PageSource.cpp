/*
 * Answers what colour a pixel of the page has, from a scaled picture or from a pattern computed on
 * demand. LoadImage or UsePattern first fixes the kind and the page size, and At then reads only
 * that state. Until one of them succeeds the size is normally zero and At gives white. The scaled
 * bitmap belongs to the object and is freed with it.
 */
#include "PageSource.h"

#include <cstdlib>

namespace {

const Rgb kBars[] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0},
};
const unsigned kCheckerCell = 32;

bool ParseHexColour(const std::string& text, Rgb* colour)
{
    // The digit check also refuses signs, spaces and "0x", which strtoul would accept.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    // "FF8000" gives 255, 128, 0: each cast keeps the low eight bits of the shifted value.
    unsigned long value = strtoul(text.c_str(), nullptr, 16);
    *colour = Rgb{static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                  static_cast<unsigned char>(value)};
    return true;
}

}  // namespace

PageSource::~PageSource()
{
    if (m_bitmap != nullptr) {
        FreeImage_Unload(m_bitmap);
    }
}

bool PageSource::LoadImage(const std::string& path, unsigned width, unsigned height)
{
    // The file's content decides the format; its name is only the fallback.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path.c_str());
    }
    if (format == FIF_UNKNOWN || width == 0 || height == 0) {
        return false;
    }
    FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), 0);
    if (loaded == nullptr) {
        return false;
    }
    // At steps three bytes per pixel, so any other depth must become 24 bits first.
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(loaded);
    FreeImage_Unload(loaded);
    if (rgb == nullptr) {
        return false;
    }
    m_bitmap = FreeImage_Rescale(rgb, static_cast<int>(width), static_cast<int>(height), FILTER_BILINEAR);
    FreeImage_Unload(rgb);
    m_kind = Kind::Image;
    m_width = width;
    m_height = height;
    return m_bitmap != nullptr;
}

bool PageSource::UsePattern(const std::string& name, unsigned width, unsigned height)
{
    m_width = width;
    m_height = height;
    if (name == "bars") {
        m_kind = Kind::Bars;
    } else if (name == "gradient") {
        m_kind = Kind::Gradient;
    } else if (name == "checker") {
        m_kind = Kind::Checker;
    } else if (name == "white") {
        m_kind = Kind::Solid;
        m_solid = Rgb{255, 255, 255};
    } else if (name == "black") {
        m_kind = Kind::Solid;
        m_solid = Rgb{0, 0, 0};
    } else if (ParseHexColour(name, &m_solid)) {
        m_kind = Kind::Solid;
    } else {
        return false;
    }
    return true;
}

Rgb PageSource::At(unsigned x, unsigned y) const
{
    if (x >= m_width || y >= m_height) {
        return Rgb{255, 255, 255};
    }
    switch (m_kind) {
    case Kind::Image: {
        // FreeImage keeps the bottom line first and its pixels in blue, green, red order.
        const BYTE* line = FreeImage_GetScanLine(m_bitmap, static_cast<int>(m_height - 1 - y));
        const BYTE* pixel = line + 3 * x;
        return Rgb{pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN], pixel[FI_RGBA_BLUE]};
    }
    case Kind::Bars:
        // At width 656 a bar is 82 pixels wide: x = 82 gives 1, and x = 655 gives 5240 / 656 = 7,
        // the last entry.
        return kBars[x * 8 / (m_width != 0 ? m_width : 1)];
    case Kind::Gradient:
        // Dividing by the width less one lets the last column reach 255; a page one pixel wide
        // divides by 1 instead.
        return Rgb{static_cast<unsigned char>(x * 255 / (m_width > 1 ? m_width - 1 : 1)),
                   static_cast<unsigned char>(y * 255 / (m_height > 1 ? m_height - 1 : 1)), 128};
    case Kind::Checker:
        // The top left cell is black: (32, 0) sums to 1 and is white, (32, 32) sums to 2 and is
        // black again.
        return ((x / kCheckerCell + y / kCheckerCell) % 2 == 0) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    case Kind::Solid:
        break;
    }
    return m_solid;
}
