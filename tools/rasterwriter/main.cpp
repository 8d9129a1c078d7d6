// rasterwriter: writes a CUPS or PWG raster job made of test patterns or an image file,
// with every page header field that the filter logs selectable.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PageSource.h"
#include "RasterOptions.h"

namespace {

// The values of one pixel in the page's colour space, each 0..65535.
void Channels(Rgb c, unsigned space, unsigned values[4])
{
    // Multiplying by 257 repeats the byte in both halves of 16 bits (128 becomes 0x8080, 255
    // becomes 65535), so a later shift down to 8 bits gives the original value back.
    auto wide = [](unsigned char v) { return static_cast<unsigned>(v) * 257; };
    // The weights add up to 1000, so white stays at 255; pure red gives 76245 / 1000 = 76.
    unsigned luminance = (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
    switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
        values[0] = wide(static_cast<unsigned char>(luminance));
        break;
    case CUPS_CSPACE_K:
        values[0] = wide(static_cast<unsigned char>(255 - luminance));
        break;
    case CUPS_CSPACE_CMY:
        values[0] = wide(255 - c.r);
        values[1] = wide(255 - c.g);
        values[2] = wide(255 - c.b);
        break;
    case CUPS_CSPACE_CMYK: {
        // Black takes the ink common to all three colours, so the subtractions below cannot go
        // negative: RGB 200, 100, 50 gives k = 55 and C, M, Y of 0, 100, 150.
        unsigned char k = static_cast<unsigned char>(255 - std::max(c.r, std::max(c.g, c.b)));
        values[0] = wide(static_cast<unsigned char>(255 - c.r - k));
        values[1] = wide(static_cast<unsigned char>(255 - c.g - k));
        values[2] = wide(static_cast<unsigned char>(255 - c.b - k));
        values[3] = wide(k);
        break;
    }
    // Also taken for unknown colour space numbers; the three values match the fallback of three
    // channels in PackLine.
    default:
        values[0] = wide(c.r);
        values[1] = wide(c.g);
        values[2] = wide(c.b);
        break;
    }
}

// Packs one raster line in chunked order, most significant bits first; the
// line is exactly cupsBytesPerLine long, whatever the other fields say.
void PackLine(const PageSource& source, const cups_page_header2_t& h, unsigned y, std::vector<unsigned char>* line)
{
    // The zero fill matters: samples are ORed in below, and an early return or a long line leaves
    // zeros behind.
    line->assign(h.cupsBytesPerLine, 0);
    const unsigned space = ColorSpaceNumber(h);
    unsigned channels = ChannelsOf(space) != 0 ? ChannelsOf(space) : 3;
    unsigned bits = h.cupsBitsPerColor;
    // The packing needs samples that do not straddle bytes, so for other depths the line stays
    // zero but keeps its length.
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return;
    }
    size_t bitPos = 0;
    const size_t bitLimit = size_t{h.cupsBytesPerLine} * 8;
    for (unsigned x = 0; x < h.cupsWidth; ++x) {
        unsigned values[4] = {0, 0, 0, 0};
        Channels(source.At(x, y), space, values);
        for (unsigned c = 0; c < channels; ++c) {
            // The line may be too short for the width: with 10 bytes of 8-bit RGB, the fourth
            // pixel gets its red sample and packing stops before green.
            if (bitPos + bits > bitLimit) {
                return;
            }
            // Keeps the top bits: at 1 bit per colour, 128 becomes 1 and 127 becomes 0.
            unsigned value = values[c] >> (16 - bits);
            if (bits == 16) {
                (*line)[bitPos / 8] = static_cast<unsigned char>(value >> 8);
                (*line)[bitPos / 8 + 1] = static_cast<unsigned char>(value);
            } else {
                // A 2-bit sample at bit position 4 is shifted left by 2, just below the four bits
                // already filled.
                unsigned shift = 8 - bits - bitPos % 8;
                (*line)[bitPos / 8] |= static_cast<unsigned char>(value << shift);
            }
            bitPos += bits;
        }
    }
}

bool PreparePage(const RasterOptions& options, int page, const cups_page_header2_t& h, PageSource* source)
{
    if (!options.imagePath.empty()) {
        if (!source->LoadImage(options.imagePath, h.cupsWidth, h.cupsHeight)) {
            fprintf(stderr, "rasterwriter: cannot read image %s\n", options.imagePath.c_str());
            return false;
        }
        return true;
    }
    // Pages cycle through the patterns, so with two of them page index 2 uses the first again. The
    // list must not be empty, as its size is the divisor.
    const std::string& name = options.patterns[static_cast<size_t>(page) % options.patterns.size()];
    if (!source->UsePattern(name, h.cupsWidth, h.cupsHeight)) {
        fprintf(stderr, "rasterwriter: unknown pattern %s\n", name.c_str());
        return false;
    }
    return true;
}

bool WritePage(cups_raster_t* raster, const RasterOptions& options, int page)
{
    cups_page_header2_t h = options.MakeHeader();
    PageSource source;
    // Done before the header is written, so an unreadable image or unknown pattern does not leave
    // a header without rows.
    if (!PreparePage(options, page, h, &source)) {
        return false;
    }
    if (!cupsRasterWriteHeader2(raster, &h)) {
        fprintf(stderr, "rasterwriter: cannot write the header of page %d\n", page + 1);
        return false;
    }
    unsigned rows = h.cupsHeight;
    // The header keeps the full height while fewer rows follow; a negative count, or one at or
    // above the height, leaves the page whole.
    if (page == options.pages - 1 && options.lastPageRows >= 0 && options.lastPageRows < static_cast<long>(rows)) {
        rows = static_cast<unsigned>(options.lastPageRows);
    }
    std::vector<unsigned char> line;
    for (unsigned y = 0; y < rows; ++y) {
        PackLine(source, h, y, &line);
        // With zero bytes per line there is nothing to write, and the page consists of its header.
        if (!line.empty() && cupsRasterWritePixels(raster, line.data(), static_cast<unsigned>(line.size())) == 0) {
            fprintf(stderr, "rasterwriter: cannot write page %d\n", page + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    RasterOptions options;
    std::string error;
    if (!options.Parse(argc, argv, &error)) {
        fprintf(stderr, "rasterwriter: %s\n%s", error.c_str(), RasterOptions::Usage());
        return 2;
    }
    int fd = options.output == "-" ? 1 : open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(options.output.c_str());
        return 1;
    }
    // A PWG media name takes precedence over the compressed option.
    const cups_mode_t mode = !options.pwgMedia.empty() ? CUPS_RASTER_WRITE_PWG
                             : options.compressed      ? CUPS_RASTER_WRITE_COMPRESSED
                                                       : CUPS_RASTER_WRITE;
    cups_raster_t* raster = cupsRasterOpen(fd, mode);
    bool ok = raster != nullptr;
    for (int page = 0; ok && page < options.pages; ++page) {
        ok = WritePage(raster, options, page);
    }
    // The raster stream is closed before the descriptor it writes to; standard output is left
    // open.
    if (raster != nullptr) {
        cupsRasterClose(raster);
    }
    if (fd != 1) {
        close(fd);
    }
    return ok ? 0 : 1;
}
