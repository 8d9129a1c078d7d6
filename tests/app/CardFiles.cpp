/*
 * Makes the inputs the tests feed in and reads names back from decoded output. The picture writers
 * fill a FreeImage bitmap and save it as PNG, while the raster writers stream a header and then
 * rows through CUPS onto a descriptor they open and close themselves. Existing files are
 * overwritten, and a failed write can leave a partial file behind. The functions share no state,
 * so they can be called in any order, except that truncating needs a file that already exists.
 */
#include "CardFiles.h"

#include <FreeImage.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/SampleCard.h"

namespace cardfiles {

bool WritePng(const std::string& path, int width, int height)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (bitmap == nullptr) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        // FreeImage stores scanlines bottom-up, so row 0 of the card goes to scanline height - 1;
        // without the flip the picture would be upside down.
        BYTE* row = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            SampleCard::Pixel(static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 0, rgb);
            // The byte order within a pixel depends on the platform, hence the FI_RGBA offsets
            // instead of 0, 1, 2.
            row[3 * x + FI_RGBA_RED] = rgb[0];
            row[3 * x + FI_RGBA_GREEN] = rgb[1];
            row[3 * x + FI_RGBA_BLUE] = rgb[2];
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

// Sets no pixels: FreeImage_Allocate returns zeroed memory, which is already black.
bool WriteBlackPng(const std::string& path, int width, int height)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (bitmap == nullptr) {
        return false;
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_Z_BEST_COMPRESSION) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

bool WriteBlankCard(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header;
    // At 300 dpi this media size comes to 656 x 1016 pixels, the same as the RasterSpec defaults.
    bool written = cupsRasterInitPWGHeader(&header, pwgMediaForPWG("om_cr80_55.55x86.03mm"), "srgb_8", 300, 300,
                                           "one-sided", nullptr) &&
                   cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> line(header.cupsBytesPerLine, 255);
    for (unsigned y = 0; written && y < header.cupsHeight; ++y) {
        written = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
    }
    cupsRasterClose(raster);
    return close(fd) == 0 && written;
}

bool WriteRaster(const std::string& path, const RasterSpec& spec)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header;
    memset(&header, 0, sizeof header);
    snprintf(header.MediaClass, sizeof header.MediaClass, "PwgRaster");
    header.HWResolution[0] = header.HWResolution[1] = 300;
    header.cupsWidth = spec.width;
    header.cupsHeight = spec.height;
    header.cupsBitsPerColor = spec.bitsPerColor;
    header.cupsBitsPerPixel = spec.bitsPerPixel;
    // Rounds up to whole bytes: 650 pixels of 1 bit give (650 + 7) / 8 = 82. The 64-bit product
    // keeps a huge width from wrapping before the division.
    header.cupsBytesPerLine = spec.bytesPerLine != 0
                                  ? spec.bytesPerLine
                                  : static_cast<unsigned>((uint64_t{spec.width} * spec.bitsPerPixel + 7) / 8);
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = spec.colorSpace;
    header.cupsNumColors = spec.bitsPerPixel >= 24 ? 3 : 1;
    // Page size in whole points, rounded down: 656 * 72 / 300 gives 157.
    header.PageSize[0] = spec.width * 72 / 300;
    header.PageSize[1] = spec.height * 72 / 300;
    bool written = raster != nullptr && cupsRasterWriteHeader2(raster, &header) != 0;
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    // Fewer rows than the height leave a page that ends early, though its header still announces
    // the full height.
    const unsigned rows = spec.rows < spec.height ? spec.rows : spec.height;
    for (unsigned y = 0; written && y < rows; ++y) {
        for (size_t x = 0; x < line.size(); ++x) {
            // Wraps at 256, so x + y = 40 gives 280 - 256 = 24.
            line[x] = static_cast<unsigned char>((x + y) * 7);
        }
        written = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
    }
    // Closing the raster stream leaves fd open, so the noise below can follow the page.
    if (raster != nullptr) {
        cupsRasterClose(raster);
    }
    std::vector<unsigned char> noise(spec.trailingBytes);
    for (size_t i = 0; i < noise.size(); ++i) {
        // Computed from the index alone, so every run writes the same bytes; index 1 gives 187.
        noise[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    }
    written = written && (noise.empty() || write(fd, noise.data(), noise.size()) == static_cast<ssize_t>(noise.size()));
    // close comes first so that the descriptor is released even after a failed write.
    return close(fd) == 0 && written;
}

// Repeated names are kept, one entry per panel; a result without cards gives an empty list.
std::vector<std::string> PanelNames(const cardsim::DecodeResult& result)
{
    std::vector<std::string> names;
    for (const cardsim::Card& card : result.cards) {
        for (const cardsim::Side& side : card.sides) {
            for (const cardsim::Panel& panel : side.panels) {
                names.push_back(panel.name);
            }
        }
    }
    return names;
}

// A size beyond the end of the file extends it with zero bytes instead.
bool Truncate(const std::string& path, size_t bytes)
{
    return truncate(path.c_str(), static_cast<off_t>(bytes)) == 0;
}

}  // namespace cardfiles
