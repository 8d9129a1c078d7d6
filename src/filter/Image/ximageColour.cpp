// xImage: channel order, brightness, contrast, saturation and ICC transformation
// (one file per concern of the class; see ximage.h).
#include "Image/ximage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <lcms2.h>

#include "Log/Logger.h"

// Changes the colours of the image's own bitmap. Brightness and contrast go straight to FreeImage,
// while the channel swap and the ICC transformation rewrite the existing pixels. Saturation goes
// from AdjustSaturate to a per-pixel routine that fills a new bitmap, which Replace then installs.
// ColorTransform reads its pixels as B, G, R, so a raster in R, G, B order has to pass through
// ConvertRgbAndBgr first.
bool xImage::AdjustBrightness(double percent)
{
    return !IsEmpty() && FreeImage_AdjustBrightness(m_pBitmap, percent) != FALSE;
}

bool xImage::AdjustContrast(double percent)
{
    return !IsEmpty() && FreeImage_AdjustContrast(m_pBitmap, percent) != FALSE;
}

// The swap is its own inverse: a second call restores the previous order.
bool xImage::ConvertRgbAndBgr()
{
    if (GetBpp() < 24) {
        return false;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    LOGD("ConvertRgbAndBgr height: %d, width: %d", height, width);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* pixel = GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x, pixel += 3) {
            std::swap(pixel[0], pixel[2]);
        }
    }
    return true;
}

bool xImage::ColorTransform(const char* inputProfile, const char* outputProfile)
{
    if (IsEmpty() || inputProfile == nullptr || outputProfile == nullptr || GetBpp() != 24) {
        return false;
    }
    cmsHPROFILE input = cmsOpenProfileFromFile(inputProfile, "r");
    if (input == nullptr) {
        LOGE("OpenProfileFromFile %s failed", inputProfile);
        return false;
    }
    cmsHPROFILE output = cmsOpenProfileFromFile(outputProfile, "r");
    if (output == nullptr) {
        LOGE("OpenProfileFromFile %s failed", outputProfile);
        cmsCloseProfile(input);
        return false;
    }
    // Both sides are declared as B, G, R, so the transformation changes the colours but not the
    // channel order.
    cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    // A finished transform no longer needs its profiles, and closing them before the null check
    // releases them on the failure path too.
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    if (transform == nullptr) {
        LOGE("cmsCreateTransform failed");
        return false;
    }
    const unsigned pitch = GetPitch();
    const unsigned height = GetHeight();
    std::vector<unsigned char> scratch(static_cast<size_t>(pitch) * height, 0);
    unsigned char* bits = GetBits();
    // Goes row by row because cmsDoTransform counts pixels, whereas the pitch may include padding
    // bytes. The padding stays zero in the scratch buffer and is copied back as zero.
    for (unsigned r = 0; r < height; ++r) {
        cmsDoTransform(transform, bits + static_cast<size_t>(r) * pitch, scratch.data() + static_cast<size_t>(r) * pitch,
                       GetWidth());
    }
    cmsDeleteTransform(transform);
    memcpy(bits, scratch.data(), scratch.size());
    return true;
}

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
    // A grey pixel has no saturation to change, and for pure black or white the division below
    // would be 0 / 0.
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
            // Raising saturation pushes each channel away from the mid level, with the factor
            // limited by the saturation already present. For 200, 100, 100 and p = 0.5, S is about
            // 0.48, so a = 0.5 and alpha = 1: the distances from 150 double, giving about 250, 50,
            // 50.
            const double a = S + p >= 1.0 ? S : 1.0 - p;
            const double alpha = 1 / a - 1;
            v = c[i] + (c[i] - mid) * alpha;
        } else {
            // Lowering pulls the channels towards the mid level: p = -0.5 turns 200 and 100 into
            // about 175 and 125, and p = -1 leaves plain grey.
            v = mid + (c[i] - mid) * (1 + p);
        }
        // Guards the byte conversion; values from -100 to 100 stay within 0..255.
        v = std::min(std::max(v, 0.0), 255.0);
        out[i] = static_cast<unsigned char>(static_cast<int>(v));
    }
}

}  // namespace

void xImage::FreeImage_AdjustSaturate(int value)
{
    if (GetBpp() != 24) {
        return;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    // Same size and layout as the rows the pixels are rebuilt from.
    FIBITMAP* result = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24, 0xFF0000, 0x00FF00,
                                          0x0000FF);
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
    // Must come after the last row is read, because Replace releases the bitmap the input rows
    // point into.
    Replace(result);
}
