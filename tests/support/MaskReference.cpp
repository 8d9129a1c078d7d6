/*
 * Applies two mask operations pixel by pixel, leaving the fill around each trigger to
 * xImage::SetNeighborEmpty. Both change the image in place and return false, with nothing changed,
 * when the formats do not fit.
 */
#include "MaskReference.h"

#include "Image/ximage.h"

bool MaskReference::CombiMask(xImage& image, xImage* mask, int radius, unsigned char value)
{
    if (mask == nullptr || mask->IsEmpty() || image.IsEmpty() || image.GetBpp() < 8 || mask->GetBpp() != 8 ||
        mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight()) {
        return false;
    }
    // The mask value that triggers depends on its colour type: 0 for FIC_MINISBLACK, 255 for the
    // others. Values in between do not trigger.
    const unsigned char setValue = mask->GetColorType() == FIC_MINISBLACK ? 0 : 255;
    const int width = static_cast<int>(image.GetWidth());
    const int height = static_cast<int>(image.GetHeight());
    const int bytes = static_cast<int>(image.GetBpp() / 8);
    for (int y = 0; y < height; ++y) {
        const unsigned char* maskRow = mask->GetScanLine(y);
        for (int x = 0; x < width; ++x) {
            if (maskRow[x] == setValue) {
                xImage::SetNeighborEmpty(image.GetBits(), static_cast<int>(image.GetPitch()), x, y, width, height,
                                         radius, bytes, value);
            }
        }
    }
    return true;
}

bool MaskReference::EnlargeWhite(xImage& image, int radius, unsigned char value)
{
    if (image.IsEmpty() || image.GetBpp() != 8) {
        return false;
    }
    // Triggers are looked up in an unchanged copy. Reading the image itself would let pixels just
    // filled trigger further fills, and the value would spread beyond the radius.
    xImage copy;
    image.CopyTo(&copy, true);
    const int width = static_cast<int>(image.GetWidth());
    const int height = static_cast<int>(image.GetHeight());
    const int pitch = static_cast<int>(image.GetPitch());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (xImage::NearPixel(copy.GetBits(), pitch, x, y, width, height, value)) {
                xImage::SetNeighborEmpty(image.GetBits(), pitch, x, y, width, height, radius, 1, value);
            }
        }
    }
    return true;
}
