// One card side prepared and sent per model family and ribbon, the command
// stream going to /dev/null. Reports CPU time and the process's peak resident
// memory while the sides are prepared and sent (run one benchmark per process,
// --benchmark_filter, for a figure of that benchmark alone).
//
//   cmake --build <build> --target bench_ribbon corvale_data && <build>/bench/bench_ribbon

#include <benchmark/benchmark.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "Command/CmdHandler.h"
#include "Command/StdioChannel.h"
#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnRW2.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "TestPpd.h"

namespace {

// Codes below 100 go into the PPD as they are. 100 and 101 exist only to pick a class in
// MakeRibbon; MakeJob replaces them.
enum Ribbon {
    YMCK = 0,
    YMCK_HALF = 2,
    YMCKO = 4,
    K = 10,
    YMCKO_HALF = 13,
    RW = 100,
    RW2 = 101
};

// Job settings from a one-off PPD with the model number and the colour resolution.
JobInfo MakeJob(printer_e model, int resolutionColor, int ribbon)
{
    TestPpd ppd(static_cast<int>(model));
    // One resolution code is written for colour and mono alike, so a single benchmark argument
    // serves all ribbons. A ribbon code of 13 is stored as 13, while RW (100) and RW2 (101) are
    // stored as 4, the YMCKO code.
    ppd.Code("ResolutionColor", std::to_string(resolutionColor))
        .Code("ResolutionMono", std::to_string(resolutionColor))
        .Code("Rbn", std::to_string(ribbon < 100 ? ribbon : 4));
    JobInfo job;
    if (ppd_file_t* file = ppd.Open()) {
        job.Initialize(file, "1");
    }
    job.SetPage(1);
    return job;
}

// A rendered page of the model's standard size: colour gradients, a black text band and white margins.
std::unique_ptr<xImage> MakePage(unsigned width, unsigned height)
{
    auto page = std::make_unique<xImage>();
    page->Create(width, height, 24);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = page->GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) {
            unsigned char* p = row + 3 * x;
            // On a 656 x 1016 page this covers rows 0 to 100 and columns 0 to 31.
            if (y < height / 10 || x < width / 20) {
                p[0] = p[1] = p[2] = 255;
            } else if (y > height * 7 / 10 && y < height * 8 / 10 && (x / 8 + y / 8) % 3 != 0) {
                // Rows 712 to 811 of a 1016-row page, in cells of 8 x 8 pixels: two of every three
                // diagonals are black, and the third falls through to the gradient.
                p[0] = p[1] = p[2] = 0;
            } else {
                // Multiplying before dividing keeps the integer gradient from collapsing to 0; at
                // x = 655 of 656 it gives 254.
                p[0] = static_cast<unsigned char>(x * 255 / width);
                p[1] = static_cast<unsigned char>(y * 255 / height);
                p[2] = static_cast<unsigned char>((x + y) * 255 / (width + height));
            }
        }
    }
    return page;
}

// Takes over the page and passes it on to the ribbon object, so the caller has no page left
// afterwards.
std::unique_ptr<RbnType> MakeRibbon(int ribbon, const JobInfo& job, std::unique_ptr<xImage> page)
{
    switch (ribbon) {
    case YMCK:
        return std::make_unique<RbnYMCK>(job, std::move(page));
    case YMCK_HALF:
        return std::make_unique<RbnYMCKHalf>(job, std::move(page));
    case YMCKO:
        return std::make_unique<RbnYMCKO>(job, std::move(page));
    case K:
        return std::make_unique<RbnK>(job, std::move(page));
    case YMCKO_HALF:
        return std::make_unique<RbnYMCKOHalf>(job, std::move(page));
    case RW:
        return std::make_unique<RbnRW>(job, std::move(page));
    // RW2 arrives here, and so would any code without a case of its own; a new ribbon needs its
    // own case above.
    default:
        return std::make_unique<RbnRW2>(job, std::move(page));
    }
}

// The field name includes its colon. For a line "VmHWM:", tab, "5120 kB", the number is read from
// just past the tab, strtol skips further blanks and stops before the unit, giving 5120. A field
// that is not found gives 0.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) {
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
        }
    }
    return 0;
}

// Resets the kernel's peak resident size of this process (VmHWM).
void ResetPeakRss()
{
    // Writing 5 sets the peak back to the current resident size, not to zero, so memory the
    // process already holds stays in the later figure. The stream's destructor flushes the write
    // before the function returns.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_Side(benchmark::State& state, printer_e model, int resolutionColor, int ribbon)
{
    // Built before the peak is reset, so the PPD work does not set the reported peak.
    const JobInfo job = MakeJob(model, resolutionColor, ribbon);
    const unsigned width =
        model == PRINTER_VELTORW ? 648 : (model == PRINTER_QUESSA || model == PRINTER_NIMSA ? 1324 : 656);
    const unsigned height = model == PRINTER_QUESSA || model == PRINTER_NIMSA ? 2112 : 1016;
    StdioChannel handlerStdio;
    CmdHandler handler(model, handlerStdio);
    const int devNull = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    // Keeps the real standard output, so that each iteration can put it back after its commands
    // went to /dev/null.
    const int savedStdout = dup(STDOUT_FILENO);
    ResetPeakRss();
    bool sent = true;
    for (auto _ : state) {
        state.PauseTiming();
        // Drawing the page is not timed, but its memory does count towards the peak.
        std::unique_ptr<xImage> page = MakePage(width, height);
        // Empties the buffer before the switch; console text still waiting in it would otherwise
        // end up in /dev/null.
        std::fflush(stdout);
        dup2(devNull, STDOUT_FILENO);
        state.ResumeTiming();

        std::unique_ptr<RbnType> side = MakeRibbon(ribbon, job, std::move(page));
        side->SetCmdHandler(&handler);
        side->CreatePage();
        // SendOnePage stands on the left so that it runs even after an earlier failure; the other
        // way round, && would skip the sending. One failed side keeps sent false to the end.
        sent = side->SendOnePage() && sent;
        // Freeing the side belongs to its timed cost, and doing it here means the next page is not
        // drawn while this side is still held.
        side.reset();

        state.PauseTiming();
        // Pushes out the rest of the command stream while standard output still points at
        // /dev/null; after the switch it would land on the console.
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        state.ResumeTiming();
    }
    // The peak covers all iterations of this call, since the reset comes once, before the loop.
    const long peakKb = StatusKb("VmHWM:");
    close(savedStdout);
    close(devNull);
    state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
    // Checked only after the loop, when standard output is already restored.
    if (!sent) {
        state.SkipWithError("a side was not sent");
    }
}

}  // namespace

// Velto family: colour 300 x 300 (resolution code 1) and 300 x 600 (code 2).
BENCHMARK_CAPTURE(BM_Side, Velto_YMCKO_300, PRINTER_VELTO, 1, YMCKO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Velto_YMCKO_600, PRINTER_VELTO, 2, YMCKO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Velto_YMCK_300, PRINTER_VELTO, 1, YMCK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Velto_YMCK_600, PRINTER_VELTO, 2, YMCK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Velto_YMCKHalf_300, PRINTER_VELTO, 1, YMCK_HALF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Velto_YMCKOHalf_600, PRINTER_VELTO, 2, YMCKO_HALF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Velto_K_300, PRINTER_VELTO, 1, K)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Velto_K_600, PRINTER_VELTO, 2, K)->Unit(benchmark::kMillisecond);
// Quessa and Nimsa print at 600 x 600 only.
BENCHMARK_CAPTURE(BM_Side, Quessa_YMCKO_600, PRINTER_QUESSA, 0, YMCKO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Quessa_K_600, PRINTER_QUESSA, 0, K)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Nimsa_YMCKO_600, PRINTER_NIMSA, 0, YMCKO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Nimsa_YMCKOHalf_600, PRINTER_NIMSA, 0, YMCKO_HALF)->Unit(benchmark::kMillisecond);
// Rewritable areas exist at 300 dpi only.
BENCHMARK_CAPTURE(BM_Side, VeltoRW_RW_300, PRINTER_VELTORW, 0, RW)->Unit(benchmark::kMillisecond);
// Here the PPD names ribbon 4, as for the YMCKO runs below; only the 101 passed to MakeRibbon
// selects the rewritable class.
BENCHMARK_CAPTURE(BM_Side, Brimo_RW2_300, PRINTER_BRIMO, 1, RW2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Brimo_YMCKO_300, PRINTER_BRIMO, 1, YMCKO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Side, Brimo_YMCKO_600, PRINTER_BRIMO, 2, YMCKO)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
