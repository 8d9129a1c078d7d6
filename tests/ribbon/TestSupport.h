#pragma once
// Shared helpers of the ribbon and render tests: job settings from a small
// generated PPD, synthetic pages, and capture of what the command channel
// writes to standard output.

#include <cups/raster.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Job/JobInfo.h"

namespace testsupport {

// A folder under the system temp folder, removed with its files on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Job settings of one model with the given option codes (PPD option keyword to
// the code of its chosen value); every other option keeps its default.
JobInfo MakeJob(printer_e model, const std::map<std::string, int>& options = {}, int page = 1);

// Raster page header of a page of width x height at the given resolution.
cups_page_header2_t MakeHeader(unsigned width, unsigned height, unsigned xdpi, unsigned ydpi);

// A 24-bit page filled with one B, G, R colour.
xImage* MakePage(unsigned width, unsigned height, uint8_t b, uint8_t g, uint8_t r);
// Paints rows [firstRow, lastRow] (buffer rows) of a 24-bit page in one colour.
void PaintRows(xImage& page, unsigned firstRow, unsigned lastRow, uint8_t b, uint8_t g, uint8_t r);
// Paints a rectangle of buffer rows and columns (inclusive) of an 8- or 24-bit image.
void PaintRect(xImage& image, unsigned left, unsigned top, unsigned right, unsigned bottom, uint8_t value);

// Writes an 8-bit grey BMP of width x height, white (255) except for the black
// rectangle; buffer row 0 is the file's bottom line.
bool WriteGreyBmp(const std::string& path, unsigned width, unsigned height, unsigned left, unsigned top,
                  unsigned right, unsigned bottom);

// Redirects descriptor 1 into a temporary file until Finish().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::vector<uint8_t> Finish();

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
};

// Logging into a fresh temp folder for the lifetime of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // The messages written since construction or the last Take(), without the line prefix and suffix.
    std::vector<std::string> Take();

private:
    TempDir m_dir;
    size_t m_consumed = 0;
};

}  // namespace testsupport
