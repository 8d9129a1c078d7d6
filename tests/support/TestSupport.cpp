/*
 * Builds inputs for in-process tests: job settings read from a generated PPD, raster headers, and
 * images in memory or saved as BMP. The RGB header extends the plain one, and the page and BMP
 * builders create an image and then fill it through the paint helpers, whose row and column bounds
 * are inclusive.
 */
#include "TestSupport.h"

#include <cups/ppd.h>

#include <cstring>

#include "TestPpd.h"

namespace testsupport {

JobInfo MakeJob(printer_e model, const std::map<std::string, int>& options, int page)
{
    TestPpd ppd(static_cast<int>(model));
    for (const auto& option : options) {
        // The value becomes the code of the option's only choice, which is also its default, so
        // Open needs no job options to select it.
        ppd.Code(option.first, std::to_string(option.second));
    }
    JobInfo job;
    // If the PPD does not open, the job stays default-constructed apart from its page number.
    if (ppd_file_t* file = ppd.Open()) {
        job.Initialize(file, "7");
    }
    job.SetPage(page);
    return job;
}

cups_page_header2_t MakeHeader(unsigned width, unsigned height, unsigned xdpi, unsigned ydpi)
{
    cups_page_header2_t header;
    std::memset(&header, 0, sizeof(header));
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.HWResolution[0] = xdpi;
    header.HWResolution[1] = ydpi;
    header.cupsBitsPerPixel = 24;
    // Three bytes per pixel and no row padding: a width of 100 gives 300 bytes.
    header.cupsBytesPerLine = width * 3;
    return header;
}

cups_page_header2_t MakeRgbHeader(unsigned width, unsigned height, unsigned dpi)
{
    cups_page_header2_t header = MakeHeader(width, height, dpi, dpi);
    header.cupsBitsPerColor = 8;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_RGB;
    return header;
}

// The caller owns the returned page. The height must be at least 1, because the last row is
// computed as height - 1 in unsigned arithmetic.
xImage* MakePage(unsigned width, unsigned height, uint8_t b, uint8_t g, uint8_t r)
{
    xImage* page = new xImage();
    page->Create(width, height, 24);
    PaintRows(*page, 0, height - 1, b, g, r);
    return page;
}

void PaintRows(xImage& page, unsigned firstRow, unsigned lastRow, uint8_t b, uint8_t g, uint8_t r)
{
    for (unsigned y = firstRow; y <= lastRow; ++y) {
        unsigned char* row = page.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < page.GetWidth(); ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
}

void PaintRect(xImage& image, unsigned left, unsigned top, unsigned right, unsigned bottom, uint8_t value)
{
    const unsigned bytes = image.GetBpp() / 8;
    for (unsigned y = top; y <= bottom; ++y) {
        // One value fills every byte, so a 24-bit image is painted in a shade of grey. There,
        // columns 2 to 4 start at byte 6 and cover 9 bytes.
        std::memset(image.GetScanLine(static_cast<int>(y)) + left * bytes, value, (right - left + 1) * bytes);
    }
}

bool WriteGreyBmp(const std::string& path, unsigned width, unsigned height, unsigned left, unsigned top, unsigned right,
                  unsigned bottom)
{
    xImage image;
    if (!image.Create(width, height, 8)) {
        return false;
    }
    std::memset(image.GetBits(), 255, image.GetDataSize());
    PaintRect(image, left, top, right, bottom, 0);
    return image.Save(path.c_str(), FIF_BMP, 0, -1);
}

}  // namespace testsupport
