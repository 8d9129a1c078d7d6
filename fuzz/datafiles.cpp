// Fuzz target: arbitrary bytes as a model data file, through each way the
// filter loads one: the black-area mask, the erase pattern of a rewritable
// card and of Brimo's rewritable area, and an ICC profile on either side of
// the colour transform.
//
// Input: byte 0 picks the loader, byte 1 the page orientation and offsets;
// the rest is the file.

#include <cups/ppd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnRW2.h"
#include "Ribbon/RbnYMCKO.h"

namespace {

cups_page_header2_t g_header{};

JobInfo ModelJob(const char* model, const char* options)
{
    const std::string path = fuzz::PpdDir() + "/" + model + ".ppd";
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    if (ppd == nullptr) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        abort();
    }
    ppdMarkDefaults(ppd);
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options, 0, &parsed);
    cupsMarkOptions(ppd, count, parsed);
    cupsFreeOptions(count, parsed);
    JobInfo job;
    job.Initialize(ppd, "1");
    ppdClose(ppd);
    job.SetPage(1);
    job.SetHeader(&g_header);
    return job;
}

// A small 24-bit page, white with a grey band and a black corner.
std::unique_ptr<xImage> MakePage(unsigned width, unsigned height)
{
    auto page = std::make_unique<xImage>();
    page->Create(width, height, 24);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = page->GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width * 3; ++x) {
            row[x] = (x < 30 && y < 10) ? 0 : (y % 16 < 8 ? 255 : 128);
        }
    }
    return page;
}

void LoadBlackMask(const char* model, bool turned, const std::string& path)
{
    RbnYMCKO ribbon(ModelJob(model, turned ? "Rotation=Both" : ""), MakePage(96, 150));
    ribbon.ExtractK(path.c_str());
}

void LoadErasePattern(const std::string& path)
{
    RbnRW ribbon(ModelJob("veltorw", ""), MakePage(96, 150));
    ribbon.FormatEraseMask(path);
}

void LoadBrimoMask(const std::string& path, uint8_t shift)
{
    xImage mask;
    RbnRW2::LoadAndFormatMask(path, &mask, 656, 320, (shift & 0x0F) - 8, (shift >> 4) - 8);
}

void TransformWith(const std::string& input, const std::string& output)
{
    std::unique_ptr<xImage> page = MakePage(24, 16);
    page->ColorTransform(input.c_str(), output.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SendOutputToSink();
    g_header.HWResolution[0] = g_header.HWResolution[1] = 300;
    g_header.cupsWidth = 96;
    g_header.cupsHeight = 150;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::string file = fuzz::WriteScratchFile("data.bin", data + 2, size - 2);
    static const std::string profiles = ModelJob("velto", "").ConfigFolder();
    switch (data[0] % 6) {
    case 0:
        LoadBlackMask("velto", data[1] & 1, file);
        break;
    case 1:
        LoadBlackMask("quessa", data[1] & 1, file);
        break;
    case 2:
        LoadErasePattern(file);
        break;
    case 3:
        LoadBrimoMask(file, data[1]);
        break;
    case 4:
        TransformWith(file, profiles + "cms.icc");
        break;
    case 5:
        TransformWith(profiles + "sRGB.icc", file);
        break;
    }
    return 0;
}
