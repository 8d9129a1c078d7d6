#pragma once
// Files for the application's tests: pictures, raster pages as clients may send
// them (well-formed or not), and the panels of a decoded stream.

#include <cups/raster.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cardsim/Decoder.h"

namespace cardfiles {

// Writes a width x height RGB PNG picture; false when it could not be written.
bool WritePng(const std::string& path, int width, int height);
// A black picture, compressed as far as PNG goes: a small file that inflates
// to width x height x 3 bytes.
bool WriteBlackPng(const std::string& path, int width, int height);

// A PWG raster page as a client may send it, well-formed or not.
struct RasterSpec {
    unsigned width = 656;
    unsigned height = 1016;
    unsigned bitsPerColor = 8;
    unsigned bitsPerPixel = 24;
    unsigned bytesPerLine = 0;  // 0: as width and depth give it
    cups_cspace_t colorSpace = CUPS_CSPACE_SRGB;
    unsigned rows = ~0u;       // rows of pixels written, at most the height
    size_t trailingBytes = 0;  // bytes of noise after the page
};
// A blank CR80 card at 300 dpi as PWG raster, a few hundred bytes: enough
// for a job that waits or prints quickly.
bool WriteBlankCard(const std::string& path);
// Writes one page; false when the file could not be written.
bool WriteRaster(const std::string& path, const RasterSpec& spec);
// The names of the panels of a decoded stream, card by card, side by side.
std::vector<std::string> PanelNames(const cardsim::DecodeResult& result);

// Cuts a file to its first `bytes` bytes.
bool Truncate(const std::string& path, size_t bytes);

}  // namespace cardfiles
