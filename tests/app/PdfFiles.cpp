/*
 * Builds the test documents in memory and writes them out. PdfBytes lays a PdfSpec out as numbered
 * objects and notes each one's offset while appending, so that the cross-reference table fits.
 * RedOverBluePdf fills such a spec, and WriteRedOverBlueRaster draws the same picture through
 * libcups. DoubleDeflatedRun makes a content stream that needs Flate named twice in the spec's
 * filter: PdfBytes stores content as given and compresses nothing itself.
 */
#include "PdfFiles.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace pdffiles {

namespace {

// Fixed notation with four decimals, since PDF numbers have no exponent form.
std::string Number(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Compresses `head` followed by `count` bytes taken from `block` over and over.
std::string Deflate(const std::string& head, const std::string& block, size_t count, int level)
{
    // `head` goes in first, then `block` in pieces until `count` bytes are used: 2.5 MiB from a
    // block of 1 MiB is taken as 1, 1 and 0.5 MiB. `block` must not be empty unless `count` is 0,
    // or `left` would never reach 0.
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    deflateInit(&stream, level);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    const std::string* input = &head;
    size_t left = count;
    for (;;) {
        size_t take = input->size();
        if (input == &block) {
            take = left < block.size() ? left : block.size();
            left -= take;
        }
        const int flush = input == &block && left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(input->data()));
        stream.avail_in = static_cast<unsigned>(take);
        // A full output buffer may mean that zlib holds more, so it is called again until some
        // room is left over.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<unsigned>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH) {
            break;
        }
        input = &block;
    }
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::string PdfBytes(const PdfSpec& spec)
{
    // Objects are numbered by their place in this vector plus one: 1 catalog, 2 page tree, 3
    // content, pages from 4. The references written into the strings rely on this order.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (unsigned page = 0; page < spec.pages; ++page) {
        kids += std::to_string(4 + page) + " 0 R ";
    }
    // The MediaBox stands on the page tree, from which each page inherits it.
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(spec.pages) + " /MediaBox [0 0 " +
                      Number(spec.width) + " " + Number(spec.height) + "] >>");
    objects.push_back("<< /Length " + std::to_string(spec.content.size()) +
                      (spec.filter.empty() ? "" : " /Filter " + spec.filter) + " >>\nstream\n" + spec.content +
                      "\nendstream");
    for (unsigned page = 0; page < spec.pages; ++page) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 3 0 R >>");
    }
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The table counts object 0, the head of the free list, as well. Each entry must be exactly 20
    // bytes, hence the blank before the newline.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

bool WritePdf(const std::string& path, const PdfSpec& spec)
{
    std::ofstream out(path, std::ios::binary);
    out << PdfBytes(spec);
    return out.good();
}

PdfSpec RedOverBluePdf(unsigned width, unsigned height)
{
    PdfSpec spec;
    // One pixel is 72 / 300 = 0.24 points: 1012 x 638 pixels become 242.88 x 153.12.
    spec.width = width * 72.0 / 300;
    spec.height = height * 72.0 / 300;
    const std::string w = Number(spec.width);
    const std::string half = Number(spec.height / 2);
    // PDF's y axis points up, so the red rectangle starting at half height is the top one.
    spec.content = "1 0 0 rg 0 " + half + " " + w + " " + half + " re f\n0 0 1 rg 0 0 " + w + " " + half + " re f";
    return spec;
}

bool WriteRedOverBlueRaster(const std::string& path, unsigned width, unsigned height, unsigned pages)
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
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 24;
    header.cupsBytesPerLine = width * 3;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_SRGB;
    header.cupsNumColors = 3;
    header.PageSize[0] = width * 72 / 300;
    header.PageSize[1] = height * 72 / 300;
    // The first failure stops both loops, while the raster and the descriptor are still closed
    // below.
    bool written = raster != nullptr;
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (unsigned page = 0; written && page < pages; ++page) {
        written = cupsRasterWriteHeader2(raster, &header) != 0;
        for (unsigned y = 0; written && y < height; ++y) {
            // With an odd height the extra line is blue: of 3 lines, 3 / 2 = 1 is red.
            const bool top = y < height / 2;
            for (unsigned x = 0; x < width; ++x) {
                line[3 * x] = top ? 255 : 0;
                line[3 * x + 1] = 0;
                line[3 * x + 2] = top ? 0 : 255;
            }
            written = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
        }
    }
    if (raster != nullptr) {
        cupsRasterClose(raster);
    }
    // cupsRasterClose leaves the descriptor open, so it is closed here, and a failing close counts
    // as a failed write.
    return close(fd) == 0 && written;
}

std::string DoubleDeflatedRun(const std::string& head, char byte, size_t count)
{
    // The run is fed from a 1 MiB block, so a huge `count` costs time but not memory. Its
    // compressed form is itself very repetitive, which is why a second pass shrinks it greatly
    // again.
    const std::string once = Deflate(head, std::string(size_t{1} << 20, byte), count, 1);
    return Deflate("", once, once.size(), 9);
}

}  // namespace pdffiles
