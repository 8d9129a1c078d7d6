#include "FilterRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const char* const kLogFile = "/tmp/cvcp_log/cp.log";

void RedirectOrDie(const std::string& path, int target, int flags)
{
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0 || (fd != target && dup2(fd, target) < 0)) {
        _exit(126);
    }
    if (fd != target) {
        close(fd);
    }
}

}  // namespace

FilterRun::FilterRun()
{
    char tmpl[] = "/tmp/cvcp_filter_test_XXXXXX";
    m_dir = mkdtemp(tmpl);
}

FilterRun::~FilterRun()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    std::string command = "rm -rf '" + m_dir + "'";
    if (system(command.c_str()) != 0) {
        // Nothing else to do: the folder only holds test inputs.
    }
}

std::string FilterRun::WriteFile(const std::string& name, const std::string& content) const
{
    std::string path = m_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string FilterRun::MakeRaster(const std::string& name, const std::vector<std::string>& writerArgs) const
{
    std::string command = RASTERWRITER_EXE;
    for (const std::string& arg : writerArgs) {
        command += " '" + arg + "'";
    }
    std::string path = m_dir + "/" + name;
    command += " '" + path + "'";
    return system(command.c_str()) == 0 ? path : std::string();
}

void FilterRun::Start(const std::vector<std::string>& args, const std::string& ppd, const std::string& stdinPath)
{
    std::string outPath = m_dir + "/stdout";
    std::string errPath = m_dir + "/stderr";
    // No line of an earlier run may be mistaken for this run's.
    truncate(kLogFile, 0);
    m_pid = fork();
    if (m_pid == 0) {
        RedirectOrDie(stdinPath, 0, O_RDONLY);
        RedirectOrDie(outPath, 1, O_WRONLY | O_CREAT | O_TRUNC);
        RedirectOrDie(errPath, 2, O_WRONLY | O_CREAT | O_TRUNC);
        // Descriptor 3 is CUPS's back channel; here nothing ever answers on it.
        RedirectOrDie("/dev/null", 3, O_RDONLY);
        for (int fd : m_closed) {
            close(fd);
        }
        if (m_sigtermBeforeStart) {
            sigset_t terminate;
            sigemptyset(&terminate);
            sigaddset(&terminate, SIGTERM);
            sigprocmask(SIG_BLOCK, &terminate, nullptr);
            kill(getpid(), SIGTERM);
        }
        if (ppd.empty()) {
            unsetenv("PPD");
        } else {
            setenv("PPD", ppd.c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("rastertocorvcp"));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(FILTER_EXE, argv.data());
        _exit(127);
    }
}

void FilterRun::Signal(int sig) const
{
    if (m_pid > 0) {
        kill(m_pid, sig);
    }
}

RunResult FilterRun::Wait()
{
    RunResult result;
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) {
        result.exited = WIFEXITED(status);
        result.status = result.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    m_pid = -1;
    result.out = ReadFile(m_dir + "/stdout");
    result.err = ReadFile(m_dir + "/stderr");
    return result;
}

RunResult FilterRun::Run(const std::vector<std::string>& args, const std::string& ppd, const std::string& stdinPath)
{
    Start(args, ppd, stdinPath);
    return Wait();
}

std::string FilterRun::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string FilterRun::Log()
{
    return ReadFile(kLogFile);
}

std::vector<std::string> FilterRun::LogLines()
{
    std::vector<std::string> lines;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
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
    if (!file.empty()) {
        args.push_back(file);
    }
    return args;
}
