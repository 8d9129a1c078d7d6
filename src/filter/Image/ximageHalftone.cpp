// xImage: ordered dither, FreeImage halftoning and thresholds (one file per
// concern of the class; see ximage.h).
#include "Image/ximage.h"

#include <algorithm>

#include "Image/DitherScreen.h"
#include "Log/Logger.h"

// Reduces an image to two levels, by ordered dither, FreeImage's halftoning or a plain threshold.
// OrderDitherByte and Thresdhold8Bits work on 8-bit grey, converting first if needed, and yield
// bytes of 0 and 255. Dither and Thresdhold install the 1-bit bitmap that FreeImage returns.
// Results in a new bitmap go through Replace, whereas Thresdhold8Bits rewrites the rows in place.
bool xImage::OrderDitherByte(int type)
{
    if (IsEmpty()) {
        return false;
    }
    // Looked up before any conversion, so an unknown type leaves the image as it was.
    const DitherScreen* screen = DitherScreen::ForType(type);
    if (screen == nullptr) {
        return false;
    }
    if (GetBpp() != 8) {
        ToGray();
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    FIBITMAP* result = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8, 0, 0, 0);
    if (result == nullptr) {
        return false;
    }
    const unsigned cols = static_cast<unsigned>(screen->Cols());
    for (unsigned i = 0; i < height; ++i) {
        const unsigned char* in = GetScanLine(static_cast<int>(i));
        unsigned char* out = FreeImage_GetScanLine(result, static_cast<int>(i));
        // The screen repeats down the page: row i uses screen row i modulo the number of screen
        // rows.
        const unsigned char* whiteFrom = screen->WhiteFromRow(static_cast<int>(i % static_cast<unsigned>(screen->Rows())));
        unsigned j = 0;
        while (j < width) {
            // Walks the row in screen-wide runs, so k indexes the screen without a modulo per
            // pixel. The last run is cut at the image edge: width 10 with 4 columns gives runs of
            // 4, 4 and 2.
            const unsigned run = std::min(cols, width - j);
            for (unsigned k = 0; k < run; ++k) {
                out[j + k] = in[j + k] >= whiteFrom[k] ? 255 : 0;
            }
            j += run;
        }
    }
    return Replace(result);
}

bool xImage::Dither(int type)
{
    if (IsEmpty()) {
        return false;
    }
    FIBITMAP* result = nullptr;
    // An unknown type returns before anything is replaced, so the image keeps its bitmap.
    switch (type) {
    case 0: result = FreeImage_Dither(m_pBitmap, FID_FS); break;
    case 1: result = FreeImage_Dither(m_pBitmap, FID_CLUSTER6x6); break;
    case 2: result = FreeImage_Threshold(m_pBitmap, 128); break;
    default: return false;
    }
    if (result == nullptr) {
        return false;
    }
    LOGD("Size of image after dither: %d, width: %d, height: %d, pitch: %d", FreeImage_GetDIBSize(result),
         FreeImage_GetWidth(result), FreeImage_GetHeight(result), FreeImage_GetPitch(result));
    return Replace(result);
}

bool xImage::Thresdhold(unsigned char level)
{
    if (IsEmpty()) {
        return false;
    }
    return Replace(FreeImage_Threshold(m_pBitmap, level));
}

bool xImage::Thresdhold8Bits(unsigned char level)
{
    if (IsEmpty()) {
        return false;
    }
    if (GetBpp() != 8) {
        ToGray();
    }
    if (GetBpp() != 8) {
        return true;  // the conversion failed; nothing meaningful to threshold
    }
    unsigned char table[256];
    for (int v = 0; v < 256; ++v) {
        // The comparison is strict, so the level itself turns to 0: with level 128, 128 becomes 0
        // and 129 becomes 255. Level 255 makes the whole image 0.
        table[v] = v > level ? 255 : 0;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) {
            row[x] = table[row[x]];
        }
    }
    return true;
}
