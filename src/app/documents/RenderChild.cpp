/*
 * Spawns a program with a document as its standard input, hands its output to the caller as it
 * arrives, and turns the way the process ended into one sentence with its time and memory. Start
 * opens two pipes, one for pages and one for lines of text. Read drains the first until it ends,
 * the time is spent or the caller's test says stop, and Finish then reaps the process. Flags set
 * in Read tell Finish whether to kill and ProblemOf what to report.
 */
#include "documents/RenderChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "documents/RenderCommand.h"
#include "documents/RenderLimits.h"

extern char** environ;

namespace {

// Setting -1 makes a second call harmless, so Finish and the destructor can both close the same
// pipe without hitting a number the server has since reused.
void CloseFd(int* fd)
{
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// What the child told: its problem sentence (its first line that is not the
// peak memory) and its peak memory, when it told them.
void ReadTold(int fd, std::string* problem, long* peakMemoryKb)
{
    std::string text;
    char buffer[512];
    ssize_t got;
    // The descriptor is non-blocking, so an empty pipe that another process still holds open gives
    // EAGAIN and ends the loop. No read starts once 4096 bytes are held, which bounds what the
    // server keeps.
    while (text.size() < 4096 && ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    const std::string mark = RenderCommand::kPeakMemoryMark;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        // A starts-with test. Of the lines "The document has no pages" and "peak-memory-kb=52000",
        // the first becomes the problem and the second sets the peak to 52000; further plain lines
        // are dropped.
        if (line.rfind(mark, 0) == 0) {
            *peakMemoryKb = atol(line.c_str() + mark.size());
        } else if (problem->empty()) {
            *problem = line;
        }
        start = end + 1;
    }
}

std::string SignalName(int signal)
{
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : std::to_string(signal);
}

}  // namespace

RenderChild::RenderChild() : RenderChild("/proc/self/exe", std::chrono::seconds(RenderLimits::kWallSeconds)) {}

RenderChild::RenderChild(std::string program, std::chrono::seconds wallLimit)
    : m_program(std::move(program)), m_wallLimit(wallLimit)
{}

RenderChild::~RenderChild()
{
    if (m_pid > 0) {
        Finish();
    }
    CloseFd(&m_pages);
    CloseFd(&m_problem);
}

bool RenderChild::Start(const std::string& path, const Request& request, std::string* problem)
{
    *problem = "The document cannot be rendered";
    const int document = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int pages[2] = {-1, -1};
    int sentence[2] = {-1, -1};
    // The sentence is read once the child has ended, without waiting: a
    // descriptor the child handed on would otherwise hold the server.
    if (document < 0 || pipe2(pages, O_CLOEXEC) != 0 || pipe2(sentence, O_CLOEXEC) != 0 ||
        fcntl(sentence[0], F_SETFL, O_NONBLOCK) != 0) {
        for (int fd : {document, pages[0], pages[1], sentence[0], sentence[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return false;
    }
    // dup2 clears close-on-exec on the child's copies (also where a
    // descriptor already has its number).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, document, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pages[1], STDOUT_FILENO);
    // Descriptor 3 comes last: in the server that number may belong to the document or the pages
    // pipe, which has to be copied before it is overwritten.
    posix_spawn_file_actions_adddup2(&actions, sentence[1], RenderCommand::kProblemFd);
    const std::string resolution = std::to_string(request.resolution);
    const std::string width = std::to_string(request.cardWidth);
    const std::string height = std::to_string(request.cardHeight);
    const std::string first = std::to_string(request.firstPage);
    const std::string last = std::to_string(request.lastPage);
    // The order is the one ParseRequest expects: 8 arguments with the program's name, the format
    // at index 2 and the last page at index 7.
    std::vector<char*> argv = {const_cast<char*>("corvale-printer-app"),
                               const_cast<char*>(RenderCommand::kName),
                               const_cast<char*>(request.format.c_str()),
                               const_cast<char*>(resolution.c_str()),
                               const_cast<char*>(width.c_str()),
                               const_cast<char*>(height.c_str()),
                               const_cast<char*>(first.c_str()),
                               const_cast<char*>(last.c_str()),
                               nullptr};
    m_started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&m_pid, m_program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(document);
    // The server must give up its own write end: while it held one, the pages pipe would never
    // reach its end and Read would wait until the limit.
    close(pages[1]);
    close(sentence[1]);
    m_pages = pages[0];
    m_problem = sentence[0];
    if (spawned != 0) {
        // posix_spawn returns the error number instead of setting errno, and leaves m_pid without
        // a defined value on failure; -1 keeps Kill and Finish off it.
        m_pid = -1;
        *problem = std::string("The document renderer cannot be started: ") + strerror(spawned);
        return false;
    }
    problem->clear();
    return true;
}

ssize_t RenderChild::Read(unsigned char* buffer, size_t bytes)
{
    const auto limit = m_wallLimit;
    // The wait is looked at this often for a cancelled job.
    const auto slice = std::chrono::milliseconds(250);
    while (!m_ended && !m_timedOut && !m_stopped) {
        // Only time spent in poll is charged, so a slow caller between two reads does not use up
        // the child's limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - m_waited);
        if (left.count() <= 0) {
            m_timedOut = true;
            Kill();
            break;
        }
        if (m_stop && m_stop()) {
            m_stopped = true;
            Kill();
            break;
        }
        struct pollfd ready = {m_pages, POLLIN, 0};
        const auto before = std::chrono::steady_clock::now();
        // With 10 s left this waits at most 250 ms, with 100 ms left at most 100.
        const int polled = poll(&ready, 1, static_cast<int>(std::min(left, slice).count()));
        m_waited += std::chrono::steady_clock::now() - before;
        if (polled < 0 && errno != EINTR) {
            m_ended = true;
        }
        if (polled <= 0) {
            continue;
        }
        const ssize_t got = read(m_pages, buffer, bytes);
        if (got > 0) {
            return got;
        }
        if (got == 0 || errno != EINTR) {
            m_ended = true;
        }
    }
    return 0;
}

void RenderChild::Kill()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
    }
}

RenderChild::Outcome RenderChild::Finish()
{
    Outcome outcome;
    if (m_pid <= 0) {
        outcome.problem = "The document renderer did not run";
        return outcome;
    }
    // A child whose pages are not all read is not waited for.
    if (!m_ended) {
        Kill();
    }
    CloseFd(&m_pages);
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    pid_t reaped;
    do {
        reaped = wait4(m_pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    // Once reaped, the number may be given to another process, so a later Kill must not use it.
    m_pid = -1;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    std::string sentence;
    // A child that could not tell its peak (it was killed) has the kernel's
    // account, which includes the server's peak before the child started.
    outcome.peakMemoryKb = usage.ru_maxrss;
    // Comes after the reaping, when the child has written all it will. The kernel's figure stays
    // unless a marked line replaces it.
    ReadTold(m_problem, &sentence, &outcome.peakMemoryKb);
    outcome.problem = reaped < 0 ? "The document renderer was lost" : ProblemOf(status, sentence);
    CloseFd(&m_problem);
    return outcome;
}

std::string RenderChild::ProblemOf(int status, const std::string& sentence) const
{
    // Tested before the status, because the server's own kill would otherwise show only as a
    // SIGKILL.
    if (m_timedOut) {
        return "The document took longer than " + std::to_string(m_wallLimit.count()) + " s to render";
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) {
            return "";
        }
        return !sentence.empty()
                   ? sentence
                   : "The document renderer failed with exit status " + std::to_string(WEXITSTATUS(status));
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (signal == SIGXCPU) {
        return "The document took more than " + std::to_string(RenderLimits::kCpuSeconds) +
               " s of processor time to render";
    }
    // Had the server kept reading, a kill from elsewhere would have closed the pipe and set
    // m_ended; that case goes on to the sentence below.
    if (signal == SIGKILL && !m_ended) {
        return "";  // the server stopped reading: the job ends for its own reason
    }
    return "The document renderer stopped on " + SignalName(signal) +
           ": the document is damaged or needs more memory than a job may take (" +
           std::to_string(RenderLimits::kAddressSpaceBytes >> 20) + " MB)";
}
