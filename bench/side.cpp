// What one card side costs, next to what it cannot avoid.
//
// For each model family and ribbon, the filter runs as a process (as CUPS runs
// it, replies off, the command stream to /dev/null) on a short and a long job;
// its CPU time per side (user + system) is the slope between the two, so the
// process start, the PPD and the job set-up fall out. Right after it, in this
// process, the floor runs as many sides: the library calls that any filter
// must make for a side (libcups decoding the page from the raster stream, the
// raw rows into a bitmap, the flip where the model takes its panels bottom
// line first, the resample to the panel resolution, the colour transform, the
// inversion into colour panels or the halftone of a black panel (one byte per
// pixel) or of a rewritable image (inverted, one bit per pixel), one copy out).
// What a job needs only once, the floor does once too: the colour transform is
// built before the sides, and the floor runs with the filter's allocator
// setting (freed page buffers stay in the process).
//
// So that the two compare like with like on a shared machine: the filter's
// pause after each side is taken out (see support/NoPause.cpp), so its sides
// run back to back like the floor's; both run on the same processor; each
// sample takes the two within a second or two of each other; and the table
// gives the median of the samples (filter, floor, and the ratio of each
// sample). A last set of runs gives the peak memory of 600 dpi duplex jobs of
// 1, 10 and 50 cards.
//
//   cmake --build build --target bench_side   (builds the filter, writer, PPDs and data too)
//   build/bench/bench_side                            # about 2 minutes
//   build/bench/bench_side --benchmark_filter=Side    # without the memory runs

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <lcms2.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FilterJobs.h"

namespace {

using benchsupport::FilterFigures;
using benchsupport::Pauses;
using benchsupport::RasterJob;
using benchsupport::RunFilter;

// The panels a side becomes, as far as the floor is concerned.
enum class Panels {
    Colour,
    Black,
    Rewritable,
    ColourAndRewritable
};

struct SideCase {
    const char* name;
    const char* ppd;         // PPD file name without ".ppd"
    const char* dataFolder;  // the model's data folder under the data root
    const char* options;     // job options
    int dpi;                 // raster resolution, both directions
    int pageWidth;           // the model's standard page at the raster resolution
    int pageHeight;
    int panelWidth;  // the panel size at the ribbon's resolution
    int panelHeight;
    Panels panels;
    bool bottomLineFirst;  // whether the model's colour or black panels go bottom line first
};

const SideCase kCases[] = {
    {"Velto YMCKO 300x300", "velto", "velto_driver", "Rbn=YMCKO", 300, 656, 1016, 656, 1016, Panels::Colour, true},
    {"Velto K 300x300", "velto", "velto_driver", "Rbn=K", 300, 656, 1016, 656, 1016, Panels::Black, true},
    {"Velto YMCKO 300x600", "velto", "velto_driver", "Rbn=YMCKO ResolutionColor=300x600", 300, 656, 1016, 656, 2032,
     Panels::Colour, true},
    {"Velto YMCK 300x600", "velto", "velto_driver", "Rbn=YMCK ResolutionColor=300x600", 300, 656, 1016, 656, 2032,
     Panels::Colour, true},
    {"Velto K 300x600", "velto", "velto_driver", "Rbn=K ResolutionMono=300x600", 300, 656, 1016, 656, 2032,
     Panels::Black, true},
    {"Quessa YMCKO 600x600", "quessa", "quessa_driver", "Rbn=YMCKO", 600, 1324, 2112, 1324, 2112, Panels::Colour,
     false},
    {"Nimsa YMCKO 600x600", "nimsa", "nimsa_driver", "Rbn=YMCKO", 600, 1324, 2112, 1324, 2112, Panels::Colour, false},
    {"VeltoRW", "veltorw", "veltorw_driver", "", 300, 648, 1016, 648, 1016, Panels::Rewritable, false},
    {"Brimo YMCKO + rewritable", "brimo", "cardbrimo_driver", "Rbn=YMCKO Erase=ISO EraseBack=ISO", 300, 656, 1016, 656,
     1016, Panels::ColourAndRewritable, true},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

constexpr int kShortJobSides = 1;
constexpr int kLongJobSides = 11;
// Repetitions of every filter and floor figure; the table takes their median,
// which the odd slow run of a shared machine does not move.
constexpr int kRepetitions = 9;

std::string RasterFile(const SideCase& side, int pages, bool duplex)
{
    RasterJob job;
    job.pages = pages;
    job.dpi = side.dpi;
    job.size = std::to_string(side.pageWidth) + "x" + std::to_string(side.pageHeight);
    job.duplex = duplex;
    return benchsupport::RasterFile(job);
}

// --- The floor ----------------------------------------------------------------

struct FreeImageLife {
    FreeImageLife() { FreeImage_Initialise(FALSE); }
    ~FreeImageLife() { FreeImage_DeInitialise(); }
};

// The long job's pages alternate two patterns; the floor alternates them too,
// each from a raster file of that one page, since the colour transform's cost
// depends on the pixels.
const char* const kPatterns[] = {"bars", "gradient"};

std::string OnePageRaster(const SideCase& side, const char* pattern)
{
    RasterJob job;
    job.dpi = side.dpi;
    job.size = std::to_string(side.pageWidth) + "x" + std::to_string(side.pageHeight);
    job.patterns = pattern;
    return benchsupport::RasterFile(job);
}

// The page's pixels from the raster stream, as libcups hands them over, into a
// buffer that serves every side (no filter avoids decoding the stream).
bool ReadRasterPage(const std::string& path, std::vector<BYTE>* rows)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header;
    bool read = raster != nullptr && cupsRasterReadHeader2(raster, &header) != 0;
    if (read) {
        rows->resize(static_cast<size_t>(header.cupsBytesPerLine) * header.cupsHeight);
        read = cupsRasterReadPixels(raster, rows->data(), static_cast<unsigned>(rows->size())) != 0;
    }
    if (raster != nullptr) {
        cupsRasterClose(raster);
    }
    close(fd);
    return read;
}

void CopyOut(FIBITMAP* panel, std::vector<BYTE>* sink)
{
    const size_t bytes = static_cast<size_t>(FreeImage_GetPitch(panel)) * FreeImage_GetHeight(panel);
    sink->resize(bytes);
    memcpy(sink->data(), FreeImage_GetBits(panel), bytes);
}

// A black panel: the page's grey levels halftoned by error diffusion (the
// default halftone), as the one byte per pixel that the printer takes.
void BlackPanel(FIBITMAP* page, std::vector<BYTE>* sink)
{
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(page);
    FIBITMAP* dots = FreeImage_Dither(grey, FID_FS);
    FIBITMAP* panel = FreeImage_ConvertTo8Bits(dots);
    CopyOut(panel, sink);
    FreeImage_Unload(panel);
    FreeImage_Unload(dots);
    FreeImage_Unload(grey);
}

// A rewritable image: halftoned the same way, one bit per pixel, with the dark
// pixels as the 1 bits that the printer writes.
void RewritablePanel(FIBITMAP* page, std::vector<BYTE>* sink)
{
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(page);
    FIBITMAP* panel = FreeImage_Dither(grey, FID_FS);
    FreeImage_Invert(panel);
    CopyOut(panel, sink);
    FreeImage_Unload(panel);
    FreeImage_Unload(grey);
}

// The job's colour transform: built once, as the filter builds it once per job.
class JobTransform {
public:
    explicit JobTransform(const std::string& folder)
    {
        cmsHPROFILE input = cmsOpenProfileFromFile((folder + "sRGB.icc").c_str(), "r");
        cmsHPROFILE output = cmsOpenProfileFromFile((folder + "cms.icc").c_str(), "r");
        if (input != nullptr && output != nullptr) {
            m_transform = cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        }
        if (input != nullptr) {
            cmsCloseProfile(input);
        }
        if (output != nullptr) {
            cmsCloseProfile(output);
        }
    }
    ~JobTransform()
    {
        if (m_transform != nullptr) {
            cmsDeleteTransform(m_transform);
        }
    }
    JobTransform(const JobTransform&) = delete;
    JobTransform& operator=(const JobTransform&) = delete;

    bool IsValid() const { return m_transform != nullptr; }

    void Apply(FIBITMAP* page) const
    {
        const unsigned width = FreeImage_GetWidth(page);
        for (unsigned y = 0; y < FreeImage_GetHeight(page); ++y) {
            BYTE* line = FreeImage_GetScanLine(page, static_cast<int>(y));
            cmsDoTransform(m_transform, line, line, width);
        }
    }

private:
    cmsHTRANSFORM m_transform = nullptr;
};

// Yellow, magenta and cyan panels: the inverted blue, green and red channels,
// split in one pass over the page.
void ColourPanels(FIBITMAP* page, std::vector<BYTE>* sink)
{
    const unsigned width = FreeImage_GetWidth(page);
    const unsigned height = FreeImage_GetHeight(page);
    FIBITMAP* panels[3];
    for (FIBITMAP*& panel : panels) {
        panel = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
    }
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* pixel = FreeImage_GetScanLine(page, static_cast<int>(y));
        BYTE* yellow = FreeImage_GetScanLine(panels[0], static_cast<int>(y));
        BYTE* magenta = FreeImage_GetScanLine(panels[1], static_cast<int>(y));
        BYTE* cyan = FreeImage_GetScanLine(panels[2], static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x, pixel += 3) {
            yellow[x] = static_cast<BYTE>(255 - pixel[0]);
            magenta[x] = static_cast<BYTE>(255 - pixel[1]);
            cyan[x] = static_cast<BYTE>(255 - pixel[2]);
        }
    }
    for (FIBITMAP* panel : panels) {
        CopyOut(panel, sink);
        FreeImage_Unload(panel);
    }
}

// A bitmap at the panel size: the page itself when the sizes agree.
FIBITMAP* AtPanelSize(FIBITMAP* page, const SideCase& side)
{
    if (side.panelWidth == side.pageWidth && side.panelHeight == side.pageHeight) {
        return page;
    }
    return FreeImage_Rescale(page, side.panelWidth, side.panelHeight, FILTER_LANCZOS3);
}

void ColourSide(FIBITMAP* page, const SideCase& side, const JobTransform& transform, std::vector<BYTE>* sink)
{
    FIBITMAP* panelPage = AtPanelSize(page, side);
    transform.Apply(panelPage);
    ColourPanels(panelPage, sink);
    if (panelPage != page) {
        FreeImage_Unload(panelPage);
    }
}

void FloorSide(const SideCase& side, const std::string& raster, const JobTransform& transform, std::vector<BYTE>* rows,
               std::vector<BYTE>* sink)
{
    if (!ReadRasterPage(raster, rows)) {
        return;
    }
    // Raw row r becomes buffer row r: the first raster line first.
    FIBITMAP* page = FreeImage_ConvertFromRawBits(rows->data(), side.pageWidth, side.pageHeight, side.pageWidth * 3, 24,
                                                  FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);
    switch (side.panels) {
    case Panels::Colour:
        if (side.bottomLineFirst) {
            FreeImage_FlipVertical(page);
        }
        ColourSide(page, side, transform, sink);
        break;
    case Panels::Black: {
        if (side.bottomLineFirst) {
            FreeImage_FlipVertical(page);
        }
        FIBITMAP* panelPage = AtPanelSize(page, side);
        BlackPanel(panelPage, sink);
        if (panelPage != page) {
            FreeImage_Unload(panelPage);
        }
        break;
    }
    case Panels::Rewritable:
        RewritablePanel(page, sink);
        break;
    case Panels::ColourAndRewritable:
        // The rewritable area takes the page first line first, the colour panels bottom line first.
        RewritablePanel(page, sink);
        FreeImage_FlipVertical(page);
        ColourSide(page, side, transform, sink);
        break;
    }
    FreeImage_Unload(page);
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The floor's part of one sample: a side to warm up, then the CPU per side
// over as many sides as the filter's slope spans.
class FloorSampler {
public:
    explicit FloorSampler(const SideCase& side)
        : m_side(side), m_rasters{OnePageRaster(side, kPatterns[0]), OnePageRaster(side, kPatterns[1])},
          m_transform(std::string(CORVALE_DATA_ROOT) + side.dataFolder + "/bin/")
    {}

    // Empty when the floor can run, else why not.
    std::string Problem() const
    {
        if (m_rasters[0].empty() || m_rasters[1].empty()) {
            return "the raster writer is not built";
        }
        return m_transform.IsValid() ? "" : "the model's colour profiles are not built";
    }

    double SecondsPerSide(int sides)
    {
        RunSide();
        const double start = ProcessCpuSeconds();
        for (int i = 0; i < sides; ++i) {
            RunSide();
        }
        return (ProcessCpuSeconds() - start) / sides;
    }

private:
    void RunSide()
    {
        FloorSide(m_side, m_rasters[m_next], m_transform, &m_rows, &m_sink);
        m_next = 1 - m_next;
        benchmark::DoNotOptimize(m_sink.data());
    }

    FreeImageLife m_freeImage;
    const SideCase& m_side;
    const std::string m_rasters[2];
    const JobTransform m_transform;
    std::vector<BYTE> m_rows;
    std::vector<BYTE> m_sink;
    size_t m_next = 0;
};

// One sample of a case: the filter's CPU per side, the slope between a short
// and a long simplex job (the iteration time), and right after it the floor's
// CPU per side over as many sides, with the ratio of the two. Taking both
// within a second or two of each other keeps a busy spell of a shared machine
// from moving one figure and not the other.
void BM_Side(benchmark::State& state)
{
    const SideCase& side = kCases[state.range(0)];
    const std::string shortJob = RasterFile(side, kShortJobSides, false);
    const std::string longJob = RasterFile(side, kLongJobSides, false);
    FloorSampler floor(side);
    if (!floor.Problem().empty()) {
        state.SkipWithError(floor.Problem().c_str());
        return;
    }
    constexpr int kSlopeSides = kLongJobSides - kShortJobSides;
    for (auto _ : state) {
        const FilterFigures few = RunFilter(side.ppd, side.options, shortJob, Pauses::Skipped);
        const FilterFigures many = RunFilter(side.ppd, side.options, longJob, Pauses::Skipped);
        if (shortJob.empty() || longJob.empty() || !few.ok || !many.ok) {
            state.SkipWithError("a filter job failed (are the filter, raster writer, PPDs and data built?)");
            break;
        }
        const double filterSeconds = (many.cpuSeconds - few.cpuSeconds) / kSlopeSides;
        const double floorSeconds = floor.SecondsPerSide(kSlopeSides);
        state.SetIterationTime(filterSeconds);
        state.counters["floor_ms"] = floorSeconds * 1e3;
        state.counters["ratio"] = filterSeconds / floorSeconds;
    }
    state.SetLabel(side.name);
}

// Peak memory of a 600 dpi duplex job of state.range(0) cards.
void BM_Memory(benchmark::State& state)
{
    const SideCase& side = kCases[5];  // Quessa YMCKO 600x600
    const int cards = static_cast<int>(state.range(0));
    const std::string raster = RasterFile(side, 2 * cards, true);
    const std::string options = std::string(side.options) + " DualSidePrinting=Duplex";
    for (auto _ : state) {
        const FilterFigures job = RunFilter(side.ppd, options, raster, Pauses::Skipped);
        if (raster.empty() || !job.ok) {
            state.SkipWithError("the filter job failed");
            break;
        }
        state.SetIterationTime(job.cpuSeconds);
        state.counters["peak_MB"] = job.peakMegabytes;
    }
    state.SetLabel("Quessa duplex, " + std::to_string(cards) + " card(s)");
}

// The median of the repetitions is the figure: the odd slow sample of a shared
// machine does not move it.
void EveryCase(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < kCaseCount; ++i) {
        b->Arg(i);
    }
}

// --- The table ------------------------------------------------------------------

struct SideFigures {
    double filterMs = 0;
    double floorMs = 0;
    double ratio = 0;
};

// Keeps the median figures of every case while the console shows the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" ||
                run.run_name.function_name != "BM_Side") {
                continue;
            }
            SideFigures& figures = m_sides[run.report_label];
            figures.filterMs = run.GetAdjustedRealTime();
            figures.floorMs = CounterValue(run, "floor_ms");
            figures.ratio = CounterValue(run, "ratio");
        }
    }

    // The ratio column is the median of the per-sample ratios, each taken
    // from a filter and a floor figure measured next to each other.
    void PrintTable() const
    {
        if (m_sides.empty()) {
            return;
        }
        printf("\n%-28s %12s %12s %8s\n", "side", "filter CPU", "floor", "ratio");
        for (const SideCase& side : kCases) {
            const auto found = m_sides.find(side.name);
            if (found == m_sides.end()) {
                continue;
            }
            const SideFigures& figures = found->second;
            printf("%-28s %9.1f ms %9.1f ms %7.2fx\n", side.name, figures.filterMs, figures.floorMs, figures.ratio);
        }
    }

private:
    static double CounterValue(const Run& run, const char* name)
    {
        const auto counter = run.counters.find(name);
        return counter == run.counters.end() ? 0.0 : static_cast<double>(counter->second);
    }

    std::map<std::string, SideFigures> m_sides;
};

}  // namespace

BENCHMARK(BM_Side)
    ->Apply(EveryCase)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Arg(1)->Arg(10)->Arg(50)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

namespace {

// Keeps this program and the filter processes it starts on one processor.
// On a shared virtual machine the processors do not run at the same speed
// (the host gives them out unevenly, and the guest does not see it), so a
// filter on one and its floor on the other would compare the processors.
void StayOnThisProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) <= 1) {
        return;  // already held to one (taskset), or unknown
    }
    const int here = sched_getcpu();
    if (here < 0) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) {
        printf("Running on processor %d only, with the filter processes it starts.\n", here);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The filter's own setting (see rastertocorvcp.cpp): page-sized buffers
    // freed by one side are reused by the next instead of going back to the kernel.
    constexpr int kLargestPageBuffer = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargestPageBuffer);
    mallopt(M_TRIM_THRESHOLD, kLargestPageBuffer);
    StayOnThisProcessor();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
