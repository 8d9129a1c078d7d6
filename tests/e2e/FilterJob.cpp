#include "FilterJob.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "Files.h"
#include "Harness.h"
#include "TempDir.h"

using testsupport::ChildDescriptor;
using testsupport::ChildExit;
using testsupport::ChildProcess;
using testsupport::ChildSetup;
using testsupport::FilterLogFile;
using testsupport::ReadFile;

namespace {

bool WriteRaster(const std::vector<std::string>& args, const std::string& path)
{
    ChildSetup writer;
    writer.program = RASTERWRITER_EXE;
    writer.argv = {RASTERWRITER_EXE};
    writer.argv.insert(writer.argv.end(), args.begin(), args.end());
    writer.argv.push_back(path);
    return ChildProcess::Run(writer).Succeeded();
}

// Raster file as the seventh argument, standard input empty, the command
// stream to the printer, the printer's replies on descriptor 3, and no other
// descriptor of the test (the printer's ends of the pipes above all).
ChildSetup FilterSetup(const FilterJob& job, const std::string& ppd, const std::string& raster, int outWrite,
                       int backRead, const std::string& errors)
{
    ChildSetup filter;
    filter.program = job.filter;
    filter.argv = {"rastertocorvcp", "1", "tester", "card", "1", job.options, raster};
    filter.descriptors = {
        ChildDescriptor::File(0, "/dev/null", O_RDONLY),
        ChildDescriptor::From(1, outWrite),
        ChildDescriptor::File(2, errors, O_WRONLY | O_CREAT | O_TRUNC),
        ChildDescriptor::From(3, backRead),
    };
    filter.closeFrom = 4;
    filter.setEnv["PPD"] = ppd;
    return filter;
}

bool LogContains(const std::string& text)
{
    return ReadFile(FilterLogFile()).find(text) != std::string::npos;
}

// Sends SIGTERM as soon as the log shows the text (or the filter has ended).
void TerminateAfter(const ChildProcess& filter, const std::string& text)
{
    for (int i = 0; i < 3000; ++i) {
        if (filter.Ended()) {
            return;
        }
        if (LogContains(text)) {
            filter.Signal(SIGTERM);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ExitStatus(const ChildExit& exit)
{
    if (!exit.ended) {
        return -1;
    }
    return exit.exited ? exit.code : 128 + exit.signal;
}

}  // namespace

std::string ModelPpd(const std::string& model)
{
    return std::string(PPD_DIR) + "/" + model + ".ppd";
}

std::string PpdWithChoice(const std::string& model, const std::string& dir, const std::string& option,
                          const std::string& choice, const std::string& code)
{
    std::string text = ReadFile(ModelPpd(model));
    const std::string close = "*CloseUI: *" + option + "\n";
    const size_t at = text.find(close);
    if (at != std::string::npos) {
        text.insert(at, "*" + option + " " + choice + "/" + choice + ": \"" + code + "\"\n");
    }
    const std::string path = dir + "/" + model + "-" + choice + ".ppd";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string PpdWithDuplexOption(const std::string& model, const std::string& dir)
{
    const std::string path = dir + "/" + model + "-duplex.ppd";
    std::ofstream(path, std::ios::binary) << ReadFile(ModelPpd(model))
                                          << "*OpenUI *DualSidePrinting/Print both sides: PickOne\n"
                                             "*OrderDependency: 10 AnySetup *DualSidePrinting\n"
                                             "*DefaultDualSidePrinting: Simplex\n"
                                             "*DualSidePrinting Simplex/One side per card: \"0\"\n"
                                             "*DualSidePrinting Duplex/Two pages per card: \"1\"\n"
                                             "*CloseUI: *DualSidePrinting\n";
    return path;
}

FilterOutcome RunFilterJob(const FilterJob& job)
{
    FilterOutcome outcome;
    const std::string ppd = job.ppdPath.empty() ? ModelPpd(job.model) : job.ppdPath;
    cardsim::Model model = cardsim::Model::Velto;
    bool bidi = false;
    cardsim::LiveOptions live;
    if (!cardsim::Harness::readPpd(ppd, job.options, model, bidi, outcome.setupError) ||
        !live.status.parse(job.status, outcome.setupError) || !live.faults.parse(job.faults, outcome.setupError)) {
        return outcome;
    }
    live.replies = bidi;
    live.timeoutMs = 120000;
    live.decode.firstSequence = 0;

    const testsupport::TempDir dir("cvcp_e2e");
    const std::string raster = dir.file("job.ras");
    const std::string errors = dir.file("stderr");
    if (!WriteRaster(job.rasterArgs, raster)) {
        outcome.setupError = "the raster writer failed";
        return outcome;
    }
    if (job.rasterKept < 1.0) {
        struct stat st {};
        if (stat(raster.c_str(), &st) != 0 ||
            truncate(raster.c_str(), static_cast<off_t>(st.st_size * job.rasterKept)) != 0) {
            outcome.setupError = "the raster file could not be cut";
            return outcome;
        }
    }
    int out[2];
    int back[2];
    if (pipe(out) != 0 || pipe(back) != 0) {
        outcome.setupError = "no pipes";
        return outcome;
    }
    // The previous job's log must not satisfy a wait for this job's log text.
    unlink(FilterLogFile().c_str());
    ChildProcess filter(FilterSetup(job, ppd, raster, out[1], back[0], errors));
    close(out[1]);
    close(back[0]);

    cardsim::LivePrinter printer(model, live);
    std::thread serving([&] { printer.run(out[0], back[1]); });
    if (!job.sigtermAfter.empty()) {
        TerminateAfter(filter, job.sigtermAfter);
    }
    outcome.exitStatus = ExitStatus(filter.Wait());
    serving.join();
    close(out[0]);
    close(back[1]);

    outcome.decoded = printer.result();
    outcome.replies = printer.replies();
    outcome.stream = printer.stream();
    outcome.stderrText = ReadFile(errors);
    outcome.log = ReadFile(FilterLogFile());
    return outcome;
}
