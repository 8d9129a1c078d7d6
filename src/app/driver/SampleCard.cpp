/*
 * Draws a test picture by formula and writes it as PWG raster. Write opens the file, lets CUPS
 * fill in the page header from the model's card name and resolution, then computes the page row by
 * row from Pixel, converting to grey where the tone asks for it. TestPage looks up the printer's
 * model and writes one page for PAPPL to print.
 */
#include "driver/SampleCard.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/ModelCatalog.h"

void SampleCard::Pixel(unsigned x, unsigned y, unsigned width, unsigned height, int page, unsigned char* rgb)
{
    static const unsigned char kBars[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                              {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    if (y < height / 4) {
        // On a 600-dot width x = 250 gives 250 * 6 / 600 = 2, the blue bar; on page 1 the index is
        // 3, cyan. The modulo wraps the shifted index back into the table.
        const unsigned char* bar = kBars[(x * 6 / width + static_cast<unsigned>(page)) % 6];
        rgb[0] = bar[0];
        rgb[1] = bar[1];
        rgb[2] = bar[2];
    } else if (y < height * 3 / 4) {
        rgb[0] = static_cast<unsigned char>(x * 255 / width);
        rgb[1] = static_cast<unsigned char>(y * 255 / height);
        rgb[2] = static_cast<unsigned char>(page % 2 == 0 ? 128 : 255 - x * 255 / width);
    } else {
        // x / 3 makes steps three dots wide and y / 5 moves them by one step after five rows, so
        // one step in four is black and the strokes run diagonally.
        const bool stroke = (x / 3 + y / 5 + static_cast<unsigned>(page)) % 4 == 0;
        rgb[0] = rgb[1] = rgb[2] = stroke ? 0 : 255;
    }
}

unsigned char SampleCard::Grey(const unsigned char* rgb)
{
    // The weights add up to 1000, so white stays 255; pure red gives 76245 / 1000 = 76.
    return static_cast<unsigned char>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000);
}

SampleCard::Tone SampleCard::ToneFor(const ModelDriver& driver)
{
    return ModelCatalog::PrintsColour(driver) ? Tone::Colour : Tone::Grey;
}

bool SampleCard::Write(const std::string& path, const ModelDriver& driver, int pages, const char* sides, Tone tone)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const int dpi = ModelCatalog::Resolution(driver);
    const std::string media = ModelCatalog::CardMediaName(driver);
    const char* type = tone == Tone::Grey ? "sgray_8" : "srgb_8";
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    bool ok = raster != nullptr;
    for (int page = 0; ok && page < pages; ++page) {
        cups_page_header2_t header;
        ok = cupsRasterInitPWGHeader(&header, pwgMediaForPWG(media.c_str()), type, dpi, dpi, sides, "normal") &&
             cupsRasterWriteHeader2(raster, &header);
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
            for (unsigned x = 0; x < header.cupsWidth; ++x) {
                unsigned char rgb[3];
                Pixel(x, y, header.cupsWidth, header.cupsHeight, page, rgb);
                if (tone == Tone::Grey) {
                    line[x] = Grey(rgb);
                } else if (tone == Tone::GreyAsRgb) {
                    line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = Grey(rgb);
                } else {
                    std::copy(rgb, rgb + 3, &line[3 * x]);
                }
            }
            // A short write clears ok, which ends both loops.
            ok = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
        }
    }
    if (raster != nullptr) {
        cupsRasterClose(raster);
    }
    // cupsRasterClose leaves the descriptor open. close comes first in the condition so that it
    // runs after a failure too, and its own error makes the result false.
    return close(fd) == 0 && ok;
}

const char* SampleCard::TestPage(pappl_printer_t* printer, char* buffer, size_t size)
{
    const ModelDriver* driver = ModelCatalog::Find(papplPrinterGetDriverName(printer));
    if (driver == nullptr) {
        return nullptr;
    }
    const char* tmp = getenv("TMPDIR");
    snprintf(buffer, size, "%s/%s-sample-card.pwg", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp",
             papplPrinterGetName(printer));
    // The path returned is the caller's buffer and lasts as long as that does.
    return Write(buffer, *driver, 1, "one-sided", ToneFor(*driver)) ? buffer : nullptr;
}
