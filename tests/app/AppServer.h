#pragma once
// The Printer Application as a server for one test: on a free local port,
// with its state, spool, log and the virtual printers' job folders in a
// temporary folder; stopped (and killed if it does not stop) at the end. A
// test may stop it and start it again on the same folder and state file.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

struct IppRun {
    bool passed = false;  // ipptool exited with 0: every test of the file passed
    std::string output;
    // The last value ipptool displayed for an attribute ("name (type) = value"); empty if none.
    std::string Value(const std::string& attribute) const;
};

// A local TCP port nothing listens on now.
int FreeLocalPort();
// Whether something accepts connections on the local port.
bool Connects(int port);

class AppServer {
public:
    enum class StopBy {
        Terminate,        // SIGTERM
        ShutdownRequest,  // the IPP Shutdown-All-Printers operation
        Kill,             // SIGKILL: a crash, with the state as last saved
    };

    AppServer();
    // A server started with these "-o NAME=VALUE" options as well.
    explicit AppServer(std::vector<std::string> serverOptions);
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Whether the server answers on its port.
    bool Ready() const { return m_ready; }
    std::string SystemUri() const;
    std::string PrinterUri(const std::string& name) const;
    // Runs one of the ipptool files of tests/app/ipp (or a file by its full
    // path) against a URI.
    IppRun Ipptool(const std::string& uri, const std::string& testFile,
                   const std::map<std::string, std::string>& vars = {}) const;
    bool AddPrinter(const std::string& name, const std::string& deviceUri, const std::string& driver) const;
    // The model's sample card (one colour side) as PWG raster in the server's folder.
    std::string SampleRaster(const std::string& model) const;
    // Prints a PWG raster file one-sided in colour and waits for the job's
    // end (PAPPL answers a streamed job then).
    IppRun PrintRaster(const std::string& printer, const std::string& raster) const;
    // Waits up to a minute for the job's state (5 processing, 7 canceled,
    // 8 aborted, 9 completed) with a job-state-message matching `message`.
    IppRun JobState(const std::string& printer, int job, int state, const std::string& message) const;
    // Stops the server (SIGTERM, then SIGKILL after ten seconds); whether it
    // ended by itself.
    bool Stop();
    // Stops the server as asked, killing it if it has not ended after
    // timeoutSeconds (with jobs still active PAPPL waits a minute for them);
    // whether it ended by itself.
    bool Stop(StopBy how, int timeoutSeconds);
    // Starts a stopped server again on the same port, folder and state file.
    bool Start();
    // Waits until the state file matches the pattern. PAPPL's main loop saves
    // a change when it next wakes up; a connection wakes it.
    bool WaitForSavedState(const std::string& pattern, int timeoutMs) const;
    std::string SpoolDir() const { return m_dir.file("spool"); }
    int Port() const { return m_port; }
    // Runs an ipptool file without waiting for it.
    std::unique_ptr<testsupport::ChildProcess>
    IpptoolInBackground(const std::string& uri, const std::string& testFile,
                        const std::map<std::string, std::string>& vars) const;
    // What the server wrote on its standard output and error.
    std::string Console() const;
    // The most memory the server has held so far, in kB (VmHWM); -1 if unknown.
    long PeakMemoryKb() const;
    // The server's process id; -1 when it has not started.
    int Pid() const;
    // Whether the server process is still running.
    bool Running() const;

    // The virtual printer's folder of a printer's job (of its last run, when a
    // folder was left from before), and the stream it received.
    std::string JobFolder(const std::string& printer, int jobId) const;
    std::vector<unsigned char> JobStream(const std::string& printer, int jobId) const;
    const testsupport::TempDir& Dir() const { return m_dir; }
    std::string Log() const;

private:
    bool WaitUntilListening(int timeoutMs) const;
    testsupport::ChildSetup IpptoolSetup(const std::string& uri, const std::string& testFile,
                                         const std::map<std::string, std::string>& vars, const std::string& out) const;

    testsupport::TempDir m_dir{"cvcp_app"};
    int m_port = 0;
    std::vector<std::string> m_serverOptions;
    std::unique_ptr<testsupport::ChildProcess> m_server;
    bool m_ready = false;
};
