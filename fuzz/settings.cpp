// Fuzz target: arbitrary PPD text and job option strings through the job
// settings, then through a whole two-page job on a small fixed raster.
//
// Input: the PPD text, a NUL byte, the job's option string (up to the next NUL).
// A job whose settings ask for the back channel stops after the settings: the
// target has no printer to answer.

#include <cups/ppd.h>
#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Job/JobInfo.h"

namespace {

std::string& RasterPath()
{
    static std::string path;
    return path;
}

// Two small 24-bit pages (a duplex card's front and back) with some colour and black.
std::string WriteFixedRaster()
{
    const std::string path = fuzz::ScratchDir() + "/fixed.ras";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = 300;
    header.cupsWidth = 40;
    header.cupsHeight = 24;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 24;
    header.cupsBytesPerLine = header.cupsWidth * 3;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_RGB;
    std::vector<unsigned char> pixels(size_t{header.cupsBytesPerLine} * header.cupsHeight, 255);
    for (size_t i = 0; i < pixels.size() / 2; i += 3) {
        pixels[i] = static_cast<unsigned char>(i);
    }
    std::fill(pixels.end() - header.cupsBytesPerLine * 4, pixels.end(), 0);
    for (int page = 0; page < 2; ++page) {
        cupsRasterWriteHeader2(ras, &header);
        cupsRasterWritePixels(ras, pixels.data(), static_cast<unsigned>(pixels.size()));
    }
    cupsRasterClose(ras);
    close(fd);
    return path;
}

// The job's settings as the filter reads them; false when the PPD cannot be read.
bool ReadSettings(const std::string& ppdPath, const std::string& options, JobInfo* job)
{
    ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
    if (ppd == nullptr) {
        return false;
    }
    ppdMarkDefaults(ppd);
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &parsed);
    cupsMarkOptions(ppd, count, parsed);
    cupsFreeOptions(count, parsed);
    job->Initialize(ppd, "1");
    ppdClose(ppd);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SendOutputToSink();
    RasterPath() = WriteFixedRaster();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* ppdEnd = std::find(data, end, 0);
    const std::string ppdPath = fuzz::WriteScratchFile("job.ppd", data, static_cast<size_t>(ppdEnd - data));
    std::string options;
    if (ppdEnd != end) {
        const uint8_t* optionsEnd = std::find(ppdEnd + 1, end, 0);
        options.assign(ppdEnd + 1, optionsEnd);
    }
    JobInfo job;
    if (!ReadSettings(ppdPath, options, &job) || job.Bidirection()) {
        return 0;
    }
    fuzz::RunFilterJob(ppdPath, options, RasterPath());
    return 0;
}
