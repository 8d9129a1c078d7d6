#pragma once
// PDF documents for the application's tests, written byte by byte: a page of
// solid colours, and documents that are damaged or hostile (cut off, a huge
// page, thousands of pages, a content stream that inflates enormously).

#include <cstddef>
#include <string>

namespace pdffiles {

struct PdfSpec {
    double width = 0;  // every page's size in points
    double height = 0;
    unsigned pages = 1;   // pages, all drawn by the one content stream
    std::string content;  // the content stream as stored
    std::string filter;   // its /Filter, e.g. "[/FlateDecode /FlateDecode]"; empty for none
};

// The document's bytes, with a correct cross-reference table.
std::string PdfBytes(const PdfSpec& spec);
bool WritePdf(const std::string& path, const PdfSpec& spec);

// A page of width x height pixels at 300 dpi, its top half red and its bottom
// half blue, as a PDF page of the same size and as pages of PWG raster.
PdfSpec RedOverBluePdf(unsigned width, unsigned height);
bool WriteRedOverBlueRaster(const std::string& path, unsigned width, unsigned height, unsigned pages = 1);

// `head` and then `count` bytes of `byte`, compressed with Flate twice: a
// few kB that inflate to as many bytes as they hold.
std::string DoubleDeflatedRun(const std::string& head, char byte, size_t count);

}  // namespace pdffiles
