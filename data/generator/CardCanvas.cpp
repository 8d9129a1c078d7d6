#include "CardCanvas.h"

#include <algorithm>
#include <cmath>

CardCanvas::CardCanvas(const CanvasSize& size, unsigned char fill)
    : m_width(size.width), m_height(size.height), m_card(size.card), m_dotsPerMm(size.dpi / 25.4)
{
    const unsigned width = size.width;
    const unsigned height = size.height;
    const unsigned dpi = size.dpi;
    // FreeImage gives an 8-bit bitmap a grey ramp palette (black is 0).
    m_bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
    if (m_bitmap != nullptr) {
        unsigned dotsPerMetre = static_cast<unsigned>(std::lround(dpi / 0.0254));
        FreeImage_SetDotsPerMeterX(m_bitmap, dotsPerMetre);
        FreeImage_SetDotsPerMeterY(m_bitmap, dotsPerMetre);
        for (unsigned y = 0; y < height; ++y) {
            std::fill_n(FreeImage_GetScanLine(m_bitmap, static_cast<int>(y)), width, fill);
        }
    }
}

CardCanvas::~CardCanvas()
{
    if (m_bitmap != nullptr) {
        FreeImage_Unload(m_bitmap);
    }
}

int CardCanvas::ColumnOf(double mm) const
{
    double cardLeft = (m_width - m_card.width * m_dotsPerMm) / 2.0;
    return static_cast<int>(std::lround(cardLeft + mm * m_dotsPerMm));
}

int CardCanvas::RowOf(double mm) const
{
    double cardTop = (m_height - m_card.height * m_dotsPerMm) / 2.0;
    return static_cast<int>(std::lround(cardTop + mm * m_dotsPerMm));
}

void CardCanvas::FillRect(double leftMm, double topMm, double rightMm, double bottomMm, unsigned char value)
{
    if (m_bitmap == nullptr) {
        return;
    }
    int x0 = std::clamp(ColumnOf(leftMm), 0, static_cast<int>(m_width));
    int x1 = std::clamp(ColumnOf(rightMm), 0, static_cast<int>(m_width));
    int y0 = std::clamp(RowOf(topMm), 0, static_cast<int>(m_height));
    int y1 = std::clamp(RowOf(bottomMm), 0, static_cast<int>(m_height));
    for (int row = y0; row < y1; ++row) {
        // FreeImage keeps the bottom row of the picture in scan line 0.
        BYTE* line = FreeImage_GetScanLine(m_bitmap, static_cast<int>(m_height) - 1 - row);
        std::fill(line + x0, line + std::max(x0, x1), value);
    }
}

void CardCanvas::FillLengthwiseBand(double leftMm, double rightMm, unsigned char value)
{
    // Beyond both card ends, so that the band runs through the bleed as well.
    FillRect(leftMm, -m_card.height, rightMm, 2 * m_card.height, value);
}

bool CardCanvas::SaveBmp(const std::string& path) const
{
    if (m_bitmap == nullptr) {
        return false;
    }
    // One bit per dot keeps the files small; FreeImage gives the 1-bit bitmap a
    // black-and-white palette with black at index 0.
    FIBITMAP* bits = FreeImage_Threshold(m_bitmap, 128);
    if (bits == nullptr) {
        return false;
    }
    bool saved = FreeImage_Save(FIF_BMP, bits, path.c_str(), BMP_DEFAULT) != FALSE;
    FreeImage_Unload(bits);
    return saved;
}
