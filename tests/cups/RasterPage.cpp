/*
 * Loads the pages of a CUPS raster file into memory and samples their brightness at card
 * positions. ReadAll fills each page's header, lines and completeness flag, and Level relies on
 * that flag before it touches the pixels.
 */
#include "RasterPage.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Larger pages than any card are not read (the header alone is still kept).
constexpr unsigned kMaxPageBytes = 64u << 20;

}  // namespace

std::vector<RasterPage> RasterPage::ReadAll(const std::string& path)
{
    std::vector<RasterPage> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return pages;
    }
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    RasterPage page;
    while (ras != nullptr && cupsRasterReadHeader2(ras, &page.m_header)) {
        const cups_page_header2_t& h = page.m_header;
        const unsigned long long bytes = 1ull * h.cupsBytesPerLine * h.cupsHeight;
        // The product is taken in 64 bits so that large header values cannot wrap past the limit.
        // A page of 1016 lines of 1968 bytes needs 1,999,488 bytes.
        page.m_complete = bytes > 0 && bytes <= kMaxPageBytes;
        if (page.m_complete) {
            page.m_lines.resize(bytes);
            for (unsigned y = 0; y < h.cupsHeight && page.m_complete; ++y) {
                page.m_complete = cupsRasterReadPixels(ras, &page.m_lines[1ull * y * h.cupsBytesPerLine],
                                                       h.cupsBytesPerLine) == h.cupsBytesPerLine;
            }
        }
        pages.push_back(page);
        page = RasterPage();
        // After an unread or short page the stream no longer stands at a header, so reading on
        // would take pixels for one.
        if (!pages.back().m_complete) {
            break;
        }
    }
    if (ras != nullptr) {
        cupsRasterClose(ras);
    }
    // cupsRasterClose leaves the descriptor open, so it is closed separately.
    close(fd);
    return pages;
}

int RasterPage::Level(const CardSpot& spot) const
{
    const cups_page_header2_t& h = m_header;
    if (!m_complete || h.cupsBitsPerPixel != 24 || h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
        return -1;
    }
    // Truncates to a dot: 0.85 of 656 is 557.6, giving column 557. A fraction of 1.0 gives the
    // width itself and is rejected below.
    const unsigned x = static_cast<unsigned>(spot.x * h.cupsWidth);
    const unsigned y = static_cast<unsigned>(spot.y * h.cupsHeight);
    if (x >= h.cupsWidth || y >= h.cupsHeight) {
        return -1;
    }
    const unsigned char* px = &m_lines[1ull * y * h.cupsBytesPerLine + 3ull * x];
    return (px[0] + px[1] + px[2]) / 3;
}
