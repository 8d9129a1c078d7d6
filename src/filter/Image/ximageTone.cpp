// xImage: saturation, ordered dither, FreeImage halftoning and thresholds (one
// file per section of ximage.h).
#include "Image/ximage.h"

#include <algorithm>

#include "Image/DitherScreen.h"
#include "Log/Logger.h"

void xImage::AdjustSaturate(int value)
{
    if (!IsEmpty()) {
        FreeImage_AdjustSaturate(value);
    }
}

namespace {

// One pixel of the saturation change; p is the change as a fraction (-1..1).
void SaturatePixel(const unsigned char* in, unsigned char* out, double p)
{
    const int c[3] = {in[0], in[1], in[2]};
    const int maxC = std::max({c[0], c[1], c[2]});
    const int minC = std::min({c[0], c[1], c[2]});
    const double delta = (maxC - minC) / 255.0;
    // A grey pixel has no saturation to scale. Copying it also keeps the divisions below valid:
    // black would make sum 0, white would make 2.0 - sum 0, and any grey would give S = 0, which
    // becomes the divisor a when p is 1.
    if (delta == 0) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        return;
    }
    const double sum = (maxC + minC) / 255.0;
    const double L = sum * 0.5;
    const double S = L < 0.5 ? delta / sum : delta / (2.0 - sum);
    const double mid = L * 255;
    for (int i = 0; i < 3; ++i) {
        double v;
        if (p >= 0) {
            // a is the larger of S and 1 - p, so the stretch away from mid stops where the
            // outermost channel meets 0 or 255. For 200, 100, 100 and p = 0.5, mid is 150, S about
            // 0.48, a 0.5 and alpha 1, which gives about 250, 50, 50.
            const double a = S + p >= 1.0 ? S : 1.0 - p;
            const double alpha = 1 / a - 1;
            v = c[i] + (c[i] - mid) * alpha;
        } else {
            // Shrinks the distance to mid: with p = -0.5 the channels 200, 100, 100 become about
            // 175, 125, 125, and with p = -1 all three meet at mid.
            v = mid + (c[i] - mid) * (1 + p);
        }
        // Guards the byte conversion; values from -100 to 100 stay within 0..255.
        v = std::min(std::max(v, 0.0), 255.0);
        out[i] = static_cast<unsigned char>(static_cast<int>(v));
    }
}

}  // namespace

// Changes 24-bit images only; other depths, or a failed allocation, leave the image as it was and
// the caller is not told.
void xImage::FreeImage_AdjustSaturate(int value)
{
    if (GetBpp() != 24) {
        return;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    // Same size and layout as the rows the pixels are rebuilt from.
    FIBITMAP* result =
        FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24, 0xFF0000, 0x00FF00, 0x0000FF);
    if (result == nullptr) {
        return;
    }
    const double p = value / 100.0;
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* in = GetScanLine(static_cast<int>(y));
        unsigned char* out = FreeImage_GetScanLine(result, static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x, in += 3, out += 3) {
            SaturatePixel(in, out, p);
        }
    }
    Replace(result);
}

bool xImage::OrderDitherByte(int type)
{
    if (IsEmpty()) {
        return false;
    }
    const DitherScreen* screen = DitherScreen::ForType(type);
    // An unknown type is refused before ToGray, so the image keeps its depth and pixels.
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
        const unsigned char* whiteFrom =
            screen->WhiteFromRow(static_cast<int>(i % static_cast<unsigned>(screen->Rows())));
        unsigned j = 0;
        while (j < width) {
            // The screen row repeats every cols pixels, and the last run is cut to what is left:
            // with 10 pixels and 4 columns the runs are 4, 4 and 2. This lets k index whiteFrom
            // without a modulo per pixel.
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
    switch (type) {
    case 0:
        result = FreeImage_Dither(m_pBitmap, FID_FS);
        break;
    case 1:
        result = FreeImage_Dither(m_pBitmap, FID_CLUSTER6x6);
        break;
    case 2:
        result = FreeImage_Threshold(m_pBitmap, 128);
        break;
    default:
        return false;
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

// Works in place and keeps 8 bits per pixel, unlike Thresdhold, whose FreeImage call yields a
// 1-bit bitmap.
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
        // The level itself turns black: at level 128 a pixel of 128 becomes 0 and one of 129
        // becomes 255, while level 255 makes everything black.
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
