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

#include <string>

#include "FilterJobs.h"

namespace {

using benchsupport::FilterFigures;
using benchsupport::RasterJob;
using benchsupport::RunFilter;

// Arguments: model index, cards, duplex (0/1).
const char* const kModels[] = {"velto", "pellor", "sarvo", "veltorw", "quessa", "nimsa", "brimo"};

void BM_Job(benchmark::State& state)
{
    const std::string model = kModels[state.range(0)];
    const int cards = static_cast<int>(state.range(1));
    const bool duplex = state.range(2) != 0;
    const int dpi = (model == "quessa" || model == "nimsa") ? 600 : 300;
    RasterJob job;
    job.pages = duplex ? 2 * cards : cards;
    job.dpi = dpi;
    const std::string raster = benchsupport::RasterFile(job);
    const std::string options =
        std::string(duplex ? "DualSidePrinting=Duplex" : "") + (model == "brimo" ? " Erase=ISO EraseBack=ISO" : "");
    double peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        const FilterFigures figures = raster.empty() ? FilterFigures() : RunFilter(model, options, raster);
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

void JobArguments(benchmark::internal::Benchmark* b)
{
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
