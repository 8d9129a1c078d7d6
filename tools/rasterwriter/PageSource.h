#pragma once
// The picture on a page: an image file scaled to the page, or a test pattern.

#include <FreeImage.h>

#include <string>

struct Rgb {
    unsigned char r, g, b;
};

class PageSource {
public:
    PageSource() = default;
    ~PageSource();
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;

    // An image file (PNG, JPEG, BMP, ...) scaled to width x height; false if unreadable.
    bool LoadImage(const std::string& path, unsigned width, unsigned height);
    // A named pattern (bars, gradient, checker, white, black, RRGGBB); false if unknown.
    bool UsePattern(const std::string& name, unsigned width, unsigned height);

    // Colour of the pixel in column x of raster line y (line 0 is the top).
    Rgb At(unsigned x, unsigned y) const;

private:
    enum class Kind {
        Image,
        Bars,
        Gradient,
        Checker,
        Solid
    };
    Kind m_kind = Kind::Solid;
    Rgb m_solid{255, 255, 255};
    FIBITMAP* m_bitmap = nullptr;
    unsigned m_width = 0;
    unsigned m_height = 0;
};
