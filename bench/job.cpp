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
#include "TestModels.h"

namespace {

using benchsupport::FilterFigures;
using benchsupport::RasterJob;
using benchsupport::RunFilter;

// Arguments: model index (in the model table), cards, duplex (0/1).
void BM_Job(benchmark::State& state)
{
    const testsupport::TestModel& testModel = testsupport::TestModels()[static_cast<std::size_t>(state.range(0))];
    const std::string& model = testModel.name;
    const int cards = static_cast<int>(state.range(1));
    const bool duplex = state.range(2) != 0;
    RasterJob job;
    job.pages = duplex ? 2 * cards : cards;
    job.dpi = testModel.Dpi();
    const std::string raster = benchsupport::RasterFile(job);
    // On a card with a rewritable area the ISO stripe is rewritable, so both parts are printed.
    const bool rewritableArea = testModel.traits->family == FAMILY_BRIMO;
    const std::string options =
        std::string(duplex ? "DualSidePrinting=Duplex" : "") + (rewritableArea ? " Erase=ISO EraseBack=ISO" : "");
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
    const int models = static_cast<int>(testsupport::TestModels().size());
    for (int model = 0; model < models; ++model) {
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
