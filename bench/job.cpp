// Whole print jobs through the real filter, per model: 1 and 10 cards, simplex
// and duplex. The figures are the filter process's own CPU time (user + system)
// and its peak resident memory; the one-second pauses between pages are spent
// asleep and so are not in the CPU time. Replies are off, so there are no
// status waits. The command stream goes to /dev/null.
//
// Build the filter, the raster writer, the PPDs and the model data first:
//   cmake --build build --target bench_job rastertocorvcp rasterwriter corvale_ppds corvale_data
//   build/bench/bench_job [--benchmark_filter=velto]

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildDescriptor;
using testsupport::ChildExit;
using testsupport::ChildProcess;
using testsupport::ChildSetup;

const std::string kBuild = TEST_BINARY_DIR;
const std::string kFilter = kBuild + "/src/filter/rastertocorvcp";
const std::string kRasterWriter = kBuild + "/tools/rasterwriter/rasterwriter";
// Raster jobs live in the build tree beside the programs that make and read them.
const std::string kInputs = kBuild + "/bench/inputs";

struct JobFigures {
    bool ok = false;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

// True if the file is missing or older than the raster writer that makes it
// or this program, which says what to make.
bool Stale(const std::string& path) {
    std::error_code error;
    const fs::file_time_type made = fs::last_write_time(path, error);
    if (error) {
        return true;
    }
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    for (const fs::path& maker : {fs::path(kRasterWriter), self}) {
        if (error || made < fs::last_write_time(maker, error) || error) {
            return true;
        }
    }
    return false;
}

// The raster job of the given pages and resolution, made again whenever the
// raster writer or this program has changed since.
std::string RasterFile(int pages, int dpi) {
    const std::string path = kInputs + "/" + std::to_string(pages) + "_" + std::to_string(dpi) + ".ras";
    if (Stale(path)) {
        std::error_code ec;
        fs::create_directories(kInputs, ec);
        const std::string resolution = std::to_string(dpi) + "x" + std::to_string(dpi);
        ChildSetup writer;
        writer.program = kRasterWriter;
        writer.argv = {kRasterWriter, "--pages", std::to_string(pages), "--pattern", "bars,gradient",
                       "--resolution", resolution, path};
        if (!ChildProcess::Run(writer).Succeeded()) {
            return std::string();
        }
    }
    return path;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

JobFigures RunFilter(const std::string& model, const std::string& options, const std::string& raster) {
    JobFigures figures;
    ChildSetup filter;
    filter.program = kFilter;
    filter.argv = {"rastertocorvcp", "1", "bench", "card", "1", options, raster};
    for (int fd = 0; fd <= 3; ++fd) {
        filter.descriptors.push_back(ChildDescriptor::File(fd, "/dev/null", O_RDWR));
    }
    filter.setEnv["PPD"] = kBuild + "/ppd/" + model + ".ppd";
    const ChildExit exit = ChildProcess::Run(filter);
    if (!exit.ended) {
        return figures;
    }
    figures.ok = exit.Succeeded();
    figures.cpuSeconds = Seconds(exit.usage.ru_utime) + Seconds(exit.usage.ru_stime);
    figures.peakMegabytes = static_cast<double>(exit.usage.ru_maxrss) / 1024.0;
    return figures;
}

// Arguments: model index, cards, duplex (0/1).
const char* const kModels[] = {"velto", "pellor", "sarvo", "veltorw", "quessa", "nimsa", "brimo"};

void BM_Job(benchmark::State& state) {
    const std::string model = kModels[state.range(0)];
    const int cards = static_cast<int>(state.range(1));
    const bool duplex = state.range(2) != 0;
    const int dpi = (model == "quessa" || model == "nimsa") ? 600 : 300;
    const std::string raster = RasterFile(duplex ? 2 * cards : cards, dpi);
    const std::string options = std::string(duplex ? "DualSidePrinting=Duplex" : "") +
                                (model == "brimo" ? " Erase=ISO EraseBack=ISO" : "");
    double peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        const JobFigures figures = raster.empty() ? JobFigures() : RunFilter(model, options, raster);
        if (!figures.ok) {
            state.SkipWithError("the filter job failed (are the filter, PPDs and data built?)");
            break;
        }
        state.SetIterationTime(figures.cpuSeconds);
        cpu += figures.cpuSeconds;
        peak = figures.peakMegabytes > peak ? figures.peakMegabytes : peak;
    }
    state.SetLabel(model + (duplex ? " duplex" : " simplex") + ", " + std::to_string(cards) + " card(s)");
    state.counters["peak_MB"] = peak;
    const double runs = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["cpu_ms_per_card"] = cpu * 1000.0 / (runs * cards);
}

void JobArguments(benchmark::internal::Benchmark* b) {
    for (int model = 0; model < 7; ++model) {
        for (int cards : {1, 10}) {
            for (int duplex : {0, 1}) {
                b->Args({model, cards, duplex});
            }
        }
    }
}

}  // namespace

BENCHMARK(BM_Job)->Apply(JobArguments)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
