#pragma once
// An 8-bit grey picture of the printable area of one card side, upright
// (the card's short side across, its long side down), with the card centred
// on it. Positions are given in millimetres from the card's left and top edges;
// the printable area is slightly larger than the card, so a shape that reaches
// a card edge is continued to the border of the picture.

#include <FreeImage.h>

#include <string>

// The card upright, in millimetres (CR80: 54 x 85.6).
struct CardMillimetres {
    double width;
    double height;
};

// The picture: the printable area in dots, its resolution and the card on it.
struct CanvasSize {
    unsigned width;
    unsigned height;
    unsigned dpi;
    CardMillimetres card;
};

class CardCanvas {
public:
    static constexpr unsigned char kBlack = 0;
    static constexpr unsigned char kWhite = 255;

    CardCanvas(const CanvasSize& size, unsigned char fill);
    ~CardCanvas();
    CardCanvas(const CardCanvas&) = delete;
    CardCanvas& operator=(const CardCanvas&) = delete;

    bool IsValid() const { return m_bitmap != nullptr; }
    // Fills the rectangle [left, right) x [top, bottom) given in card millimetres.
    void FillRect(double leftMm, double topMm, double rightMm, double bottomMm, unsigned char value);
    // Fills a band across the whole length of the card, [leftMm, rightMm) across it.
    void FillLengthwiseBand(double leftMm, double rightMm, unsigned char value);
    // Writes a 1-bit black-and-white BMP that a viewer shows upright.
    bool SaveBmp(const std::string& path) const;

private:
    int ColumnOf(double mm) const;
    int RowOf(double mm) const;

    FIBITMAP* m_bitmap = nullptr;
    unsigned m_width;
    unsigned m_height;
    CardMillimetres m_card;
    double m_dotsPerMm;
};
