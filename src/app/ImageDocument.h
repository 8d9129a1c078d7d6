#pragma once
// A PNG or JPEG document as one card page: decoded with FreeImage after its
// header has been checked, so that a few bytes that declare a huge picture
// never allocate it. The picture is composited on white, turned into 24-bit
// RGB rows, top row first, and reduced when a side is longer than a page the
// card pipeline takes (the pipeline fits the page to the card itself).
//
// FreeImage runs while an image of the card pipeline is alive: decode only
// while the card job holds its turn.

#include <FreeImage.h>

#include <string>
#include <vector>

class ImageDocument {
public:
    // Decodes the file as an image of `format` (FIF_PNG or FIF_JPEG); false,
    // with `problem` set to a sentence for the job's message, when the file is
    // not such an image, is damaged, or is too large.
    bool Read(const std::string& path, FREE_IMAGE_FORMAT format, std::string* problem);

    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }
    // Width() * 3 bytes a row, Height() rows.
    const std::vector<unsigned char>& Rgb() const { return m_rgb; }

    // The longest side handed to the card pipeline.
    static constexpr unsigned kMaxPageSide = 4800;

private:
    unsigned m_width = 0;
    unsigned m_height = 0;
    std::vector<unsigned char> m_rgb;
};
