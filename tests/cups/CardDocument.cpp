/*
 * Draws the same test card twice, as a bitmap through FreeImage and as a vector page in PostScript
 * text. Both writers scale the mark's fractions by the card's size, so it lands in the same place
 * whatever the model's dimensions or resolution. Each keeps no state and reports a failed save or
 * write through its return value.
 */
#include "CardDocument.h"

#include <FreeImage.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Half-open ranges: a dot exactly on the right or bottom edge stays white.
bool InMark(double fx, double fy)
{
    return fx >= kMarkLeft && fx < kMarkRight && fy >= kMarkTop && fy < kMarkBottom;
}

}  // namespace

bool CardDocument::WritePng(const CardModel& card, const std::string& path)
{
    FIBITMAP* dib = FreeImage_Allocate(card.width, card.height, 24);
    if (dib == nullptr) {
        return false;
    }
    for (int y = 0; y < card.height; ++y) {
        // FreeImage stores the bottom row first.
        BYTE* row = FreeImage_GetScanLine(dib, card.height - 1 - y);
        for (int x = 0; x < card.width; ++x) {
            const bool dark = InMark(double(x) / card.width, double(y) / card.height);
            std::memset(row + 3 * x, dark ? 0 : 255, 3);
        }
    }
    // PNG stores dots per metre and an inch is 0.0254 m: 300 dpi gives 11811.02, rounded to 11811.
    const unsigned dotsPerMetre = static_cast<unsigned>(std::lround(card.dpi / 0.0254));
    FreeImage_SetDotsPerMeterX(dib, dotsPerMetre);
    FreeImage_SetDotsPerMeterY(dib, dotsPerMetre);
    const bool saved = FreeImage_Save(FIF_PNG, dib, path.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(dib);
    return saved;
}

bool CardDocument::WritePostScript(const CardModel& card, const std::string& path)
{
    // A point is 1/72 inch: 656 by 1016 dots at 300 dpi make 157.44 by 243.84 points, and the
    // bounding box rounds up to 158 by 244.
    const double w = card.width * 72.0 / card.dpi;
    const double h = card.height * 72.0 / card.dpi;
    // PostScript counts y from the bottom of the page.
    const double left = kMarkLeft * w, bottom = (1.0 - kMarkBottom) * h;
    const double markW = (kMarkRight - kMarkLeft) * w, markH = (kMarkBottom - kMarkTop) * h;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%%!PS-Adobe-3.0\n"
                  "%%%%BoundingBox: 0 0 %d %d\n"
                  "%%%%Pages: 1\n"
                  "%%%%EndComments\n"
                  "%%%%BeginSetup\n"
                  "<< /PageSize [%.2f %.2f] >> setpagedevice\n"
                  "%%%%EndSetup\n"
                  "%%%%Page: 1 1\n"
                  "0 setgray %.2f %.2f %.2f %.2f rectfill\n"
                  "showpage\n"
                  "%%%%EOF\n",
                  static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)), w, h, left, bottom, markW, markH);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}
