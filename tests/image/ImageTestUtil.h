#pragma once
// Small helpers shared by the image tests: build images from pixel values,
// read pixels back; the log is watched with the shared LogCapture.

#include <FreeImage.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "LogCapture.h"

namespace imgtest {

inline std::unique_ptr<xImage> MakeImage(unsigned width, unsigned height, unsigned bpp, unsigned char fill)
{
    auto image = std::make_unique<xImage>();
    image->Create(width, height, bpp);
    for (unsigned y = 0; y < height; ++y) {
        memset(image->GetScanLine(static_cast<int>(y)), fill, (width * bpp + 7) / 8);
    }
    return image;
}

inline unsigned char* Pixel(xImage& image, int x, int y)
{
    return image.GetScanLine(y) + x * static_cast<int>(image.GetBpp() / 8);
}

inline unsigned char At(xImage& image, int x, int y, int byte = 0)
{
    return Pixel(image, x, y)[byte];
}

inline void SetPixel(xImage& image, int x, int y, std::vector<unsigned char> bytes)
{
    memcpy(Pixel(image, x, y), bytes.data(), bytes.size());
}

// The pixel bytes of every row, without the alignment bytes.
inline std::vector<unsigned char> PixelBytes(xImage& image)
{
    std::vector<unsigned char> out;
    const unsigned rowBytes = (image.GetWidth() * image.GetBpp() + 7) / 8;
    for (unsigned y = 0; y < image.GetHeight(); ++y) {
        const unsigned char* row = image.GetScanLine(static_cast<int>(y));
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

inline std::string TempDir()
{
    char pattern[] = "/tmp/image_test_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? std::string(dir) + "/" : std::string("/tmp/");
}

// An 8-bit bitmap file whose palette runs from white (0) to black (255), as a
// mask saved with an inverted palette; pixel (x, y) holds pixels[y * width + x].
inline std::string SaveInvertedPaletteBmp(const std::string& path, int width, int height,
                                          const std::vector<unsigned char>& pixels)
{
    FIBITMAP* dib = FreeImage_Allocate(width, height, 8, 0, 0, 0);
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    for (int i = 0; i < 256; ++i) {
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(255 - i);
    }
    for (int y = 0; y < height; ++y) {
        memcpy(FreeImage_GetScanLine(dib, y), &pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width));
    }
    FreeImage_Save(FIF_BMP, dib, path.c_str(), 0);
    FreeImage_Unload(dib);
    return path;
}

using testsupport::LogCapture;

}  // namespace imgtest
