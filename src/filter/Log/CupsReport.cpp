/*
 * Turns each report into a line and passes it to Write, which gives it to the current job's sink
 * or to standard error. The current job is the one named by the thread's innermost living Scope,
 * otherwise the process-wide one. Its sets remember the reasons and missing files already
 * reported, so that repeats stay silent. The state carries no lock of its own, so threads that
 * share a JobState must coordinate their changes to it.
 */
#include "Log/CupsReport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "Log/Logger.h"

namespace {

// cupsd reads the lines through a pipe of its own; no message of ours needs more.
constexpr size_t kMaxLine = 1024;

CupsReport::JobState g_processJob;
thread_local CupsReport::JobState* t_currentJob = nullptr;

}  // namespace

// Keeps the earlier job so that scopes can nest. They must end in reverse order on the thread that
// made them, and the state must outlive its scope, because only its address is kept.
CupsReport::Scope::Scope(JobState& state) : m_previous(t_currentJob)
{
    t_currentJob = &state;
}

CupsReport::Scope::~Scope()
{
    t_currentJob = m_previous;
}

CupsReport::JobState& CupsReport::Current()
{
    return t_currentJob != nullptr ? *t_currentJob : g_processJob;
}

void CupsReport::Info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Line("INFO: ", format, args);
    va_end(args);
}

void CupsReport::Warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Line("WARNING: ", format, args);
    va_end(args);
}

void CupsReport::Debug(const char* text, size_t length)
{
    std::string line = "DEBUG: ";
    line.append(text, length < kMaxLine ? length : kMaxLine);
    // One message is one line: the log's CR LF and any line break inside go.
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // The breaks have just become blanks, so "abc\r\n" is now "abc" with two blanks and ends here
    // as "abc".
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    Write(line + "\n");
}

void CupsReport::SetReason(const std::string& reason)
{
    // insert tells whether the reason was new; only then is a line sent.
    if (Current().reasons.insert(reason).second) {
        Write("STATE: +" + reason + "\n");
    }
}

void CupsReport::ClearReason(const std::string& reason)
{
    if (Current().reasons.erase(reason) > 0) {
        Write("STATE: -" + reason + "\n");
    }
}

void CupsReport::ClearReasons()
{
    std::set<std::string>& reasons = Current().reasons;
    while (!reasons.empty()) {
        ClearReason(*reasons.begin());
    }
}

void CupsReport::Impression()
{
    // Counted before printing, so numbering starts at 1: the third side gives "PAGE: 3 1", where
    // the last number is the copies.
    const int impressions = ++Current().impressions;
    char line[64];
    snprintf(line, sizeof line, "PAGE: %d 1\n", impressions);
    Write(line);
}

void CupsReport::SetSink(std::function<void(const std::string& line)> sink)
{
    Current().sink = std::move(sink);
}

void CupsReport::Reset()
{
    JobState& job = Current();
    job.impressions = 0;
    job.reasons.clear();
    job.missingFiles.clear();
}

void CupsReport::MissingDataFile(const std::string& path, const char* effect)
{
    // The path is recorded before the warning, so later calls for it return here.
    if (!Current().missingFiles.insert(path).second) {
        return;
    }
    LOGE("Model data file %s is missing: %s", path.c_str(), effect);
    Warning("Model data file %s is missing: %s", path.c_str(), effect);
}

bool CupsReport::CheckDataFile(const std::string& path, const char* effect)
{
    if (access(path.c_str(), R_OK) == 0) {
        return true;
    }
    MissingDataFile(path, effect);
    return false;
}

void CupsReport::Line(const char* prefix, const char* format, va_list args)
{
    char text[kMaxLine];
    // Longer text is cut to 1023 characters. The prefix and newline are added afterwards and so
    // survive the cut.
    vsnprintf(text, sizeof text, format, args);
    Write(std::string(prefix) + text + "\n");
}

// One write per line, so that a line never mixes with another writer's.
void CupsReport::Write(const std::string& line)
{
    const std::function<void(const std::string&)>& sink = Current().sink;
    if (sink) {
        sink(line.substr(0, line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0)));
        return;
    }
    size_t done = 0;
    while (done < line.size()) {
        // write may accept only part of the line, so the loop continues from what was taken. An
        // interrupted call is repeated; after any other failure the rest of the line is dropped.
        ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}
