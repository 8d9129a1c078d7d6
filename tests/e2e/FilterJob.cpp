#include "FilterJob.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Harness.h"

namespace {

const char* const kLogFile = "/tmp/cvcp_log/cp.log";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string TempName(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "_XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
        close(fd);
    }
    return pattern;
}

bool WriteRaster(const std::vector<std::string>& args, const std::string& path) {
    std::string command = RASTERWRITER_EXE;
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    command += " '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// Child side: raster file as the seventh argument, standard input empty, the
// command stream to the printer, the printer's replies on descriptor 3.
[[noreturn]] void ExecFilter(const FilterJob& job, const std::string& ppd, const std::string& raster, int outWrite,
                             int backRead, int errFd) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outWrite, 1);
    dup2(errFd, 2);
    // Moved through a free descriptor so that dup2 never sees 3 on both sides.
    const int backCopy = fcntl(backRead, F_DUPFD, 10);
    dup2(backCopy, 3);
    for (int fd = 4; fd < 256; ++fd) {
        close(fd);
    }
    setenv("PPD", ppd.c_str(), 1);
    execl(FILTER_EXE, "rastertocorvcp", "1", "tester", "card", "1", job.options.c_str(), raster.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
}

bool LogContains(const std::string& text) { return ReadFile(kLogFile).find(text) != std::string::npos; }

// Sends SIGTERM as soon as the log shows the text (or the filter has ended).
void TerminateAfter(pid_t pid, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
            return;
        }
        if (LogContains(text)) {
            kill(pid, SIGTERM);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int WaitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string ModelPpd(const std::string& model) { return std::string(PPD_DIR) + "/" + model + ".ppd"; }

std::string PpdWithChoice(const std::string& model, const std::string& dir, const std::string& option,
                          const std::string& choice, const std::string& code) {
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

std::string PpdWithDuplexOption(const std::string& model, const std::string& dir) {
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

FilterOutcome RunFilterJob(const FilterJob& job) {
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

    const std::string raster = TempName("cvcp_e2e_raster");
    const std::string errors = TempName("cvcp_e2e_stderr");
    if (!WriteRaster(job.rasterArgs, raster)) {
        outcome.setupError = "the raster writer failed";
        return outcome;
    }
    if (job.rasterKept < 1.0) {
        struct stat st {};
        if (stat(raster.c_str(), &st) != 0 || truncate(raster.c_str(), static_cast<off_t>(st.st_size * job.rasterKept)) != 0) {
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
    const int errFd = open(errors.c_str(), O_WRONLY | O_TRUNC);
    // The previous job's log must not satisfy a wait for this job's log text.
    unlink(kLogFile);
    const pid_t pid = fork();
    if (pid == 0) {
        ExecFilter(job, ppd, raster, out[1], back[0], errFd);
    }
    close(out[1]);
    close(back[0]);
    close(errFd);

    cardsim::LivePrinter printer(model, live);
    std::thread serving([&] { printer.run(out[0], back[1]); });
    if (!job.sigtermAfter.empty()) {
        TerminateAfter(pid, job.sigtermAfter);
    }
    outcome.exitStatus = WaitStatus(pid);
    serving.join();
    close(out[0]);
    close(back[1]);

    outcome.decoded = printer.result();
    outcome.replies = printer.replies();
    outcome.stream = printer.stream();
    outcome.stderrText = ReadFile(errors);
    outcome.log = ReadFile(kLogFile);
    unlink(raster.c_str());
    unlink(errors.c_str());
    return outcome;
}
