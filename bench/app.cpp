// Many printers in one Printer Application process.
//
// A fresh application gets 1 or 7 virtual Velto printers (no previews drawn,
// the pause after each card side kept as the printer needs it) and 10 one-card
// PNG jobs per printer, all queued at once (a picture is always queued; a
// raster job is streamed when its printer is idle). The figures: cards per
// minute from the first submission to the last job's end, and the
// application's peak resident memory, with the peak of the idle application
// (its printers added, nothing printed) beside it.
//
// The summary after the table judges the two goals, from the runs of this
// one execution: 7 printers print at least 6 times the cards per minute of one
// printer, and the peak with 7 printers is at most 7 times what one printing
// printer adds to the idle application, plus 30 MB.
//
//   cmake --build build --target bench_app   (builds the application, PPDs and data too)
//   build/bench/bench_app                    # about a minute

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"

namespace {

const int kCardsPerPrinter = 10;

struct Figures {
    double cardsPerMinute = 0;
    double peakMb = 0;
    double idlePeakMb = 0;
};

std::map<int, Figures> g_figures;  // by number of printers

std::string PrinterName(int index)
{
    return "velto" + std::to_string(index + 1);
}

// Submits every job (a PNG picture, queued by the application) and waits for
// all of them to end; false if one was refused or did not complete.
bool PrintEverything(const AppServer& server, int printers, const std::string& picture)
{
    std::vector<std::pair<std::string, int>> jobs;  // printer, job id
    for (int card = 0; card < kCardsPerPrinter; ++card) {
        for (int printer = 0; printer < printers; ++printer) {
            const std::string name = PrinterName(printer);
            const IppRun submitted = server.Ipptool(server.PrinterUri(name), "submit-job.test",
                                                    {{"file", picture}, {"format", "image/png"}});
            if (!submitted.passed) {
                fprintf(stderr, "%s\n", submitted.output.c_str());
                return false;
            }
            jobs.emplace_back(name, std::atoi(submitted.Value("job-id").c_str()));
        }
    }
    for (const auto& job : jobs) {
        const IppRun ended = server.JobState(job.first, job.second, 9, "/./");
        if (!ended.passed) {
            fprintf(stderr, "%s\n", ended.output.c_str());
            return false;
        }
    }
    return true;
}

void BM_Printers(benchmark::State& state)
{
    const int printers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        AppServer server;
        if (!server.Ready()) {
            state.SkipWithError("the application did not start");
            return;
        }
        for (int printer = 0; printer < printers; ++printer) {
            if (!server.AddPrinter(PrinterName(printer), "cardsim:/velto?previews=none", "corvale_velto")) {
                state.SkipWithError("a printer could not be added");
                return;
            }
        }
        const std::string picture = server.Dir().file("picture.png");
        if (!cardfiles::WritePng(picture, 1016, 656)) {
            state.SkipWithError("no picture");
            return;
        }
        Figures figures;
        figures.idlePeakMb = server.PeakMemoryKb() / 1024.0;

        const auto start = std::chrono::steady_clock::now();
        const bool printed = PrintEverything(server, printers, picture);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        figures.peakMb = server.PeakMemoryKb() / 1024.0;
        server.Stop();
        if (!printed) {
            state.SkipWithError("a job did not complete");
            return;
        }
        state.SetIterationTime(elapsed.count());
        figures.cardsPerMinute = printers * kCardsPerPrinter * 60.0 / elapsed.count();
        g_figures[printers] = figures;
        state.counters["cards_per_min"] = figures.cardsPerMinute;
        state.counters["peak_MB"] = figures.peakMb;
        state.counters["idle_peak_MB"] = figures.idlePeakMb;
    }
}
BENCHMARK(BM_Printers)->Arg(1)->Arg(7)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void PrintSummary()
{
    if (g_figures.count(1) == 0 || g_figures.count(7) == 0) {
        return;
    }
    const Figures& one = g_figures[1];
    const Figures& seven = g_figures[7];
    const double speedUp = seven.cardsPerMinute / one.cardsPerMinute;
    const double oneJobMb = one.peakMb - one.idlePeakMb;
    const double memoryGoalMb = 7 * oneJobMb + 30;
    printf("\n7 printers: %.1f cards/min, %.2f times the %.1f cards/min of 1 printer (goal: at least 6): %s\n",
           seven.cardsPerMinute, speedUp, one.cardsPerMinute, speedUp >= 6 ? "met" : "MISSED");
    printf("peak memory with 7 printers: %.1f MB; one printing printer adds %.1f MB to the idle %.1f MB; "
           "goal: at most 7 x %.1f + 30 = %.1f MB: %s\n",
           seven.peakMb, oneJobMb, one.idlePeakMb, oneJobMb, memoryGoalMb,
           seven.peakMb <= memoryGoalMb ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
