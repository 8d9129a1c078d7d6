/*
 * Launches the filter as a child process and gathers what it leaves behind. Start turns the
 * arguments, the PPD and the settings stored earlier into a ChildSetup; Wait reaps the child and
 * reads the two capture files from the work folder; Run does both in turn. Every Start truncates
 * the same capture files, so collect one run's output before starting the next on the same object.
 * The log lives outside that folder and is read by static functions, so it can be polled while a
 * child still runs.
 */
#include "FilterRun.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "Files.h"

using testsupport::ChildDescriptor;
using testsupport::ChildExit;
using testsupport::ChildProcess;
using testsupport::ChildSetup;
using testsupport::FilterLogFile;

FilterRun::FilterRun() : m_dir("cvcp_filter_test") {}

FilterRun::~FilterRun() = default;

std::string FilterRun::WriteFile(const std::string& name, const std::string& content) const
{
    return testsupport::WriteFile(m_dir.file(name), content);
}

std::string FilterRun::MakeRaster(const std::string& name, const std::vector<std::string>& writerArgs) const
{
    ChildSetup writer;
    writer.program = RASTERWRITER_EXE;
    writer.argv = {RASTERWRITER_EXE};
    writer.argv.insert(writer.argv.end(), writerArgs.begin(), writerArgs.end());
    const std::string path = m_dir.file(name);
    // The output path goes last, after the caller's own arguments. An empty result means the
    // writer failed.
    writer.argv.push_back(path);
    return ChildProcess::Run(writer).Succeeded() ? path : std::string();
}

void FilterRun::Start(const std::vector<std::string>& args, const std::string& ppd, const std::string& stdinPath,
                      bool keepLog)
{
    // No line of an earlier run may be mistaken for this run's.
    if (!keepLog) {
        truncate(FilterLogFile().c_str(), 0);
    }
    ChildSetup filter;
    filter.program = FILTER_EXE;
    filter.argv = {"rastertocorvcp"};
    filter.argv.insert(filter.argv.end(), args.begin(), args.end());
    filter.descriptors = {
        ChildDescriptor::File(0, stdinPath, O_RDONLY),
        ChildDescriptor::File(1, m_dir.file("stdout"), O_WRONLY | O_CREAT | O_TRUNC),
        ChildDescriptor::File(2, m_dir.file("stderr"), O_WRONLY | O_CREAT | O_TRUNC),
        // Descriptor 3 is CUPS's back channel; here nothing ever answers on it.
        ChildDescriptor::File(3, "/dev/null", O_RDONLY),
    };
    // Both settings stay in the object, so a later Start applies them again unless the caller
    // changes them.
    filter.closed = m_closed;
    filter.sigtermPending = m_sigtermBeforeStart;
    if (ppd.empty()) {
        filter.unsetEnv = {"PPD"};
    } else {
        filter.setEnv["PPD"] = ppd;
    }
    m_child = std::make_unique<ChildProcess>(filter);
}

void FilterRun::Signal(int sig) const
{
    if (m_child) {
        m_child->Signal(sig);
    }
}

RunResult FilterRun::Wait()
{
    RunResult result;
    if (m_child) {
        const ChildExit exit = m_child->Wait();
        // Dropping the child turns a later Signal into a no-op.
        m_child.reset();
        if (exit.ended) {
            result.exited = exit.exited;
            // Exit code 1 gives status 1; death by SIGTERM gives exited false and status -15.
            result.status = exit.exited ? exit.code : -exit.signal;
        }
    }
    result.out = ReadFile(m_dir.file("stdout"));
    result.err = ReadFile(m_dir.file("stderr"));
    return result;
}

RunResult FilterRun::Run(const std::vector<std::string>& args, const std::string& ppd, const std::string& stdinPath)
{
    Start(args, ppd, stdinPath);
    return Wait();
}

std::string FilterRun::ReadFile(const std::string& path)
{
    return testsupport::ReadFile(path);
}

std::string FilterRun::Log()
{
    return ReadFile(FilterLogFile());
}

std::vector<std::string> FilterRun::LogLines()
{
    std::vector<std::string> lines;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the LF, so the CR of a CR LF ending is still there.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool FilterRun::WaitForLog(const std::string& text, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The deadline is tested before each read, so a timeout of 0 returns false without reading the
    // log.
    while (std::chrono::steady_clock::now() < deadline) {
        if (Log().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::string> JobArgs(const std::string& options, const std::string& file)
{
    std::vector<std::string> args = {"42", "tester", "card", "1", options};
    // Without a file there are five arguments, and a CUPS filter then takes its job from standard
    // input.
    if (!file.empty()) {
        args.push_back(file);
    }
    return args;
}
