#pragma once
// Shared helpers of the tests that drive ribbons, renderers and printers in
// this process: job settings from a small generated PPD and synthetic pages;
// with them the captures of the log and of standard output.

#include <cups/raster.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "LogCapture.h"
#include "StdoutCapture.h"
#include "TempDir.h"

namespace testsupport {

// Job settings of one model with the given option codes (PPD option keyword to
// the code of its chosen value); every other option keeps its default.
JobInfo MakeJob(printer_e model, const std::map<std::string, int>& options = {}, int page = 1);

// Raster page header of a page of width x height at the given resolution.
cups_page_header2_t MakeHeader(unsigned width, unsigned height, unsigned xdpi, unsigned ydpi);
// The same header as the filter takes it: 8 bits per colour, chunked RGB.
cups_page_header2_t MakeRgbHeader(unsigned width, unsigned height, unsigned dpi);

// A 24-bit page filled with one B, G, R colour.
xImage* MakePage(unsigned width, unsigned height, uint8_t b, uint8_t g, uint8_t r);
// Paints rows [firstRow, lastRow] (buffer rows) of a 24-bit page in one colour.
void PaintRows(xImage& page, unsigned firstRow, unsigned lastRow, uint8_t b, uint8_t g, uint8_t r);
// Paints a rectangle of buffer rows and columns (inclusive) of an 8- or 24-bit image.
void PaintRect(xImage& image, unsigned left, unsigned top, unsigned right, unsigned bottom, uint8_t value);

// Writes an 8-bit grey BMP of width x height, white (255) except for the black
// rectangle; buffer row 0 is the file's bottom line.
bool WriteGreyBmp(const std::string& path, unsigned width, unsigned height, unsigned left, unsigned top, unsigned right,
                  unsigned bottom);

}  // namespace testsupport
