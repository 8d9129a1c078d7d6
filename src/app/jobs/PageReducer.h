#pragma once
// Brings a page larger than the card job takes within its limit while the
// page's lines arrive: each block of factor x factor pixels becomes one pixel,
// their average. A print dialog sends a Letter or A4 page at the printer's
// resolution (5100 x 6600 pixels at 600 dpi); the card job fits any page it
// takes to the card, so a page reduced by the smallest whole factor loses
// nothing the card can show, and no buffer of the full page is ever needed.
// A page within the limit passes through unchanged (factor 1).

#include <cups/raster.h>

#include <cstdint>
#include <vector>

class PageReducer {
public:
    // Starts a page of 24-bit chunked RGB lines (cupsBytesPerLine =
    // cupsWidth * 3) and returns the header of the page that is handed on:
    // the smallest factor that brings both sides within maxSide divides them
    // (rounded up); the resolution stays, since the page is fitted to the card
    // at its own resolution.
    cups_page_header2_t Start(const cups_page_header2_t& rgbPage, uint32_t maxSide);
    unsigned Factor() const { return m_factor; }

    // Where line y of the full page is to be written as RGB: the line of the
    // handed-on page (rows of its cupsBytesPerLine from `page`) when the
    // factor is 1, else a line of the reducer's own.
    unsigned char* LineFor(unsigned y, unsigned char* page);
    // Takes in line y, written where LineFor pointed. Lines come top first;
    // a row of the handed-on page is written into `page` once its last line
    // (or the page's last line) has come in.
    void AddLine(unsigned y, unsigned char* page);

private:
    void WriteRow(unsigned row, unsigned char* page);

    unsigned m_factor = 1;
    unsigned m_width = 0;   // of the full page, in pixels
    unsigned m_height = 0;  // of the full page, in lines
    unsigned m_outWidth = 0;
    unsigned m_linesInRow = 0;
    std::vector<unsigned char> m_line;  // one full line, RGB
    std::vector<uint32_t> m_sums;       // per pixel and colour of the row being gathered
};
