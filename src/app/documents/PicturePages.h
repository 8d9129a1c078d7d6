#pragma once
// A PNG or JPEG document as one page, decoded in the render-document child:
// libpng and libjpeg read the client's bytes, after the picture's size has been
// checked from its header, so that a few bytes that declare a huge picture
// never allocate it. The decoded pixels are then composited on white (PNG
// transparency), turned as the JPEG's Exif orientation says, and reduced when a
// side is longer than a page the card pipeline takes, with FreeImage working on
// those pixels only, as the server did before.
//
// The card pipeline fits pictures to the card itself: a picture keeps its own
// pixels, one a point (Size), and Render ignores the fit scale.

#include <string>
#include <vector>

#include "documents/DocumentPages.h"

class PicturePages : public DocumentPages {
public:
    enum class Kind {
        Png,
        Jpeg
    };
    explicit PicturePages(Kind kind) : m_kind(kind) {}

    bool Open(const std::vector<char>& bytes, std::string* problem) override;
    unsigned Count() const override { return 1; }
    bool Size(unsigned index, double* width, double* height, std::string* problem) override;
    bool Render(unsigned index, double pixelsPerPoint, unsigned* width, unsigned* height,
                std::vector<unsigned char>* rgb, std::string* problem) override;

    // The longest side handed to the card pipeline.
    static constexpr unsigned kMaxPageSide = 4800;

private:
    Kind m_kind;
    unsigned m_width = 0;
    unsigned m_height = 0;
    std::vector<unsigned char> m_rgb;  // m_width * 3 bytes a row, top row first
};
