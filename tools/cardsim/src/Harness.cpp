/*
 * Runs the print filter as a child process against the virtual printer and collects what happened
 * in an output folder. run() first settles everything that can fail early: the PPD, the status and
 * fault scripts, the filter's path and the folder. It then joins filter and printer by two pipes,
 * one for the print data and one for the replies, and lets the printer work until it returns. Only
 * after that are the pipes closed, the child reaped, and the log and reports written.
 */
#include "Harness.h"

#include "OutputFolder.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cardsim {

namespace {

// An argument that names a regular file is replaced by the file's content; anything else, the
// empty string included, is taken as the script text itself.
std::string readTextOrInline(const std::string& arg)
{
    struct stat st;
    if (!arg.empty() && ::stat(arg.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::ifstream in(arg);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    return arg;
}

bool isExecutable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Moves fd to target in a child process, leaving it open across exec.
void placeDescriptor(int fd, int target)
{
    // dup2 onto the same number does nothing and would leave the close-on-exec flag set, so the
    // flag is cleared by hand; a real dup2 copy starts without it.
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

}  // namespace

bool Harness::readPpd(const std::string& path, const std::string& options, Model& model, bool& bidi, std::string& error)
{
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    if (ppd == nullptr) {
        int line = 0;
        error = "cannot open PPD " + path + ": " + ppdErrorString(ppdLastError(&line));
        return false;
    }
    // A model number the filter does not know is printed as a Velto, as the filter does.
    if (!modelFromNumber(ppd->model_number, model))
        model = Model::Velto;
    // Defaults go first so that the job's options override them.
    ppdMarkDefaults(ppd);
    cups_option_t* opts = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &opts);
    cupsMarkOptions(ppd, count, opts);
    cupsFreeOptions(count, opts);
    // The choice points into the PPD's memory, so its code has to be read before ppdClose.
    const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "Bidi");
    bidi = choice != nullptr && std::strtol(choice->code, nullptr, 10) == 1;
    ppdClose(ppd);
    return true;
}

std::string Harness::findFilter()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminating zero; the buffer keeps one byte free for it.
    if (n > 0) {
        self[n] = '\0';
        std::string dir(self);
        dir = dir.substr(0, dir.rfind('/'));
        // A filter beside the program, in the build tree or the same folder, wins over one found
        // through PATH.
        for (const std::string& candidate : {dir + "/../../src/filter/rastertocorvcp", dir + "/rastertocorvcp"}) {
            if (isExecutable(candidate))
                return candidate;
        }
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        if (!d.empty() && isExecutable(d + "/rastertocorvcp"))
            return d + "/rastertocorvcp";
    }
    return std::string();
}

// On success the caller owns both returned descriptors and has to reap m_pid. A filter that cannot
// be executed still counts as started here and shows up later as exit status 127.
bool Harness::startFilter(int& outRead, int& backWrite, std::string& error)
{
    int out[2], back[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(back, O_CLOEXEC) != 0) {
        error = std::string("cannot create pipes: ") + std::strerror(errno);
        return false;
    }
    const std::string stderrPath = m_options.outDir + "/filter.stderr";
    m_pid = ::fork();
    if (m_pid < 0) {
        error = std::string("cannot start the filter: ") + std::strerror(errno);
        return false;
    }
    if (m_pid == 0) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        const int errFile = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        if (errFile >= 0)
            ::dup2(errFile, 2);
        // CUPS filters read printer replies from descriptor 3, the back channel. The original pipe
        // ends close by themselves at exec.
        placeDescriptor(back[0], 3);
        ::setenv("PPD", m_options.ppd.c_str(), 1);
        ::signal(SIGPIPE, SIG_DFL);
        // The CUPS filter arguments in order: job, user, title, copies, options and file.
        const char* argv[] = {"rastertocorvcp",         "1",    "user", "title", "1", m_options.options.c_str(),
                              m_options.raster.c_str(), nullptr};
        ::execv(m_options.filter.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(back[0]);
    // The parent has closed its copies of the child's ends by now; with the write end still open
    // here, reading the print data would never reach end of file.
    outRead = out[0];
    backWrite = back[1];
    return true;
}

void Harness::waitFilter(FilterOutcome& outcome, bool kill)
{
    int status = 0;
    // Counted in steps of 100 ms: 20 seconds make 200 polls. With kill set there is no grace, so a
    // child still running at the first look is terminated at once.
    const int graceTenths = kill ? 0 : m_options.timeoutSeconds * 10;
    int waited = 0;
    pid_t r = 0;
    while ((r = ::waitpid(m_pid, &status, WNOHANG)) == 0 && waited < graceTenths) {
        ::usleep(100000);
        ++waited;
    }
    if (r == 0) {
        outcome.timedOut = true;
        ::kill(m_pid, SIGTERM);
        // Allows about 3 seconds after SIGTERM before SIGKILL; the last waitpid may block, since
        // SIGKILL cannot be ignored.
        for (int i = 0; i < 30 && (r = ::waitpid(m_pid, &status, WNOHANG)) == 0; ++i)
            ::usleep(100000);
        if (r == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    if (WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
}

std::string HarnessOptions::filterLogFile()
{
    const char* folder = getenv("CORVALE_LOG_DIR");
    return std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp/cvcp_log") + "/cp.log";
}

void Harness::copyLog() const
{
    std::ifstream in(m_options.logFile, std::ios::binary);
    if (!in)
        return;
    std::ofstream out(m_options.outDir + "/cp.log", std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

int Harness::run(std::string& error)
{
    bool bidi = false;
    if (!readPpd(m_options.ppd, m_options.options, m_model, bidi, error))
        return 125;
    LiveOptions live;
    live.replies = bidi;
    live.timeoutMs = m_options.timeoutSeconds * 1000;
    if (!live.status.parse(readTextOrInline(m_options.statusScript), error) ||
        !live.faults.parse(m_options.faults, error))
        return 125;
    if (m_options.filter.empty())
        m_options.filter = findFilter();
    if (!isExecutable(m_options.filter)) {
        error = "filter executable not found" + (m_options.filter.empty() ? std::string() : ": " + m_options.filter);
        return 125;
    }
    OutputFolder folder(m_options.outDir);
    if (!folder.create()) {
        error = "cannot create the folder " + m_options.outDir;
        return 125;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored by now, so a reply written after the filter has gone fails with an error
    // instead of ending this process; the child restores the default for itself.
    int outRead = -1, backWrite = -1;
    if (!startFilter(outRead, backWrite, error))
        return 125;

    LivePrinter printer(m_model, live);
    printer.run(outRead, backWrite);
    // A descriptor the printer reports as done with is not closed again. Closing the rest before
    // the wait lets a filter blocked on either pipe move on.
    if (!printer.stoppedReading())
        ::close(outRead);
    if (!printer.replyChannelClosed())
        ::close(backWrite);

    FilterOutcome outcome;
    outcome.ran = true;
    outcome.command = m_options.filter + " 1 user title 1 '" + m_options.options + "' " + m_options.raster;
    waitFilter(outcome, printer.timedOut());
    copyLog();

    m_conforming = printer.result().ok;
    ReportWriter report(m_model);
    report.setReplies(&printer.replies());
    report.setFilter(outcome);
    // A failed write only fills error; the return value still tells how the filter ended.
    if (!folder.writeAll(m_model, printer.result(), &printer.stream(), report, m_options.previews))
        error = "cannot write every file into " + m_options.outDir;
    // Follows the shell's convention for signals: a filter ended by SIGTERM, 15, gives 143.
    // Failures before the filter starts have returned 125.
    return outcome.signal != 0 ? 128 + outcome.signal : outcome.exitStatus;
}

}  // namespace cardsim
