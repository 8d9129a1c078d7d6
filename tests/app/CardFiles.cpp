#include "CardFiles.h"

#include <FreeImage.h>

#include "SampleCard.h"

namespace cardfiles {

bool WritePng(const std::string& path, int width, int height)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (bitmap == nullptr) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            SampleCard::Pixel(static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 0, rgb);
            row[3 * x + FI_RGBA_RED] = rgb[0];
            row[3 * x + FI_RGBA_GREEN] = rgb[1];
            row[3 * x + FI_RGBA_BLUE] = rgb[2];
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

}  // namespace cardfiles
