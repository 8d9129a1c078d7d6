#pragma once
// Documents for the printer: PWG raster cards of a test picture at a model's
// card size, and a PNG picture.

#include <string>

namespace cardfiles {

// Writes `pages` pages of 8-bit sRGB PWG raster for the named PWG media at
// `dpi`, each page a different picture (colour bars, gradients, text-like
// strokes); false when the file could not be written.
bool WritePwgRaster(const std::string& path, const std::string& media, int dpi, int pages, const char* sides);
// Writes a width x height RGB PNG picture.
bool WritePng(const std::string& path, int width, int height);

}  // namespace cardfiles
