#pragma once
// Runs the filter (or the raster writer) as a child process with its standard
// output and error captured in files, and reads the filter's log.

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ErrorLines.h"
#include "TempDir.h"

struct RunResult {
    bool exited = false;  // false: killed by a signal
    int status = -1;      // exit status when exited, else minus the signal number
    std::string out;
    std::string err;
};

class FilterRun {
public:
    // Work folder for inputs and captured output; removed by the destructor.
    FilterRun();
    ~FilterRun();
    FilterRun(const FilterRun&) = delete;
    FilterRun& operator=(const FilterRun&) = delete;

    const std::string& Dir() const { return m_dir.path(); }
    std::string WriteFile(const std::string& name, const std::string& content) const;
    // Makes a raster job with the raster writer; the path of the job file.
    std::string MakeRaster(const std::string& name, const std::vector<std::string>& writerArgs) const;

    // Starts the filter with these arguments (argv[0] added), PPD in the
    // environment ("" leaves PPD unset) and stdinPath on descriptor 0.
    // The log file is emptied first unless keepLog is set (a second job beside a running one).
    void Start(const std::vector<std::string>& args, const std::string& ppd, const std::string& stdinPath = "/dev/null",
               bool keepLog = false);
    void Signal(int sig) const;
    // Descriptors the next started filter finds closed.
    void LeaveClosed(std::vector<int> fds) { m_closed = std::move(fds); }
    // The next started filter gets a SIGTERM before its own code runs: the
    // signal is held blocked and pending across exec.
    void SendSigtermBeforeStart(bool send) { m_sigtermBeforeStart = send; }
    RunResult Wait();
    RunResult Run(const std::vector<std::string>& args, const std::string& ppd,
                  const std::string& stdinPath = "/dev/null");

    static std::string ReadFile(const std::string& path);
    static std::string Log();
    // The log's lines without CR LF.
    static std::vector<std::string> LogLines();
    // Polls the log until it contains the text; false after the timeout.
    static bool WaitForLog(const std::string& text, int timeoutMs);

private:
    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::ChildProcess> m_child;
    std::vector<int> m_closed;
    bool m_sigtermBeforeStart = false;
};

// Arguments as CUPS passes them: job-id user title copies options [file].
std::vector<std::string> JobArgs(const std::string& options, const std::string& file = "");
