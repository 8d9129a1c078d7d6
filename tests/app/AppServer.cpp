/*
 * Runs the printer application as a child process on a loopback port and drives it from outside,
 * through ipptool and the files it writes. The constructor picks the port and makes the folders
 * once; Start can be repeated after Stop, because port, folder and options belong to the object
 * and not to the process. A request becomes an ipptool child whose exit status and captured output
 * form an IppRun. What the server did is read back from its logs, state file and job folders,
 * which stay readable after the process has ended.
 */
#include "Files.h"
#include "AppServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "driver/ModelCatalog.h"
#include "driver/SampleCard.h"

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed before returning because the server has to bind the port itself, so the number is a
// choice and not a reservation. 0 means that bind or getsockname failed.
int FreeLocalPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// A completed TCP handshake is enough: no request is sent and the connection is closed at once.
// WaitForSavedState uses the same call just to wake the server.
bool Connects(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

namespace {}  // namespace

std::string IppRun::Value(const std::string& attribute) const
{
    // Matches a line such as "job-id (integer) = 5" and captures the "5". A blank and a bracket
    // must follow the name, so "job-state" does not match a "job-state-message" line. The capture
    // stops before the newline, which the next match needs as its own start. The name goes in
    // unescaped, so regex characters in it keep their special meaning.
    const std::regex line("(^|\\n)\\s*" + attribute + " \\([^)]*\\) = ([^\\n]*)");
    std::string value;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
        // Overwritten by each match, so the last one stays when several tests of a file show the
        // same attribute.
        value = (*it)[2].str();
    }
    return value;
}

AppServer::AppServer() : AppServer(std::vector<std::string>{}) {}

AppServer::AppServer(std::vector<std::string> serverOptions) : m_serverOptions(std::move(serverOptions))
{
    // Chosen once and kept for later starts, so URIs built before a restart stay valid.
    m_port = FreeLocalPort();
    mkdir(m_dir.file("spool").c_str(), 0700);
    mkdir(m_dir.file("log").c_str(), 0700);
    // A constructor cannot return the result; the caller asks Ready().
    Start();
}

bool AppServer::Start()
{
    testsupport::ChildSetup setup;
    setup.program = APP_EXE;
    setup.argv = {"corvale-printer-app", "server", "-o", "server-port=" + std::to_string(m_port), "-o",
                  "listen-hostname=localhost", "-o", "state-file=" + m_dir.file("state"), "-o",
                  "spool-directory=" + m_dir.file("spool"), "-o", "log-file=" + m_dir.file("server.log"), "-o",
                  "log-level=debug",
                  // A socket of its own: the default one is shared by every server of the user.
                  "-o", "socket=" + m_dir.file("server.sock")};
    // These follow the built-in options, each as two arguments: "-o" and then the NAME=VALUE text.
    for (const std::string& option : m_serverOptions) {
        setup.argv.insert(setup.argv.end(), {"-o", option});
    }
    // Job logs in a folder of the server's own.
    setup.setEnv = {{"CORVALE_PPD_DIR", PPD_DIR},
                    {"CORVALE_PREVIEW_DIR", m_dir.file("previews")},
                    {"CORVALE_LOG_DIR", m_dir.file("log")}};
    // Output and error share one file in append mode, so neither overwrites the other and a
    // restarted server adds to the text of the run before. Console() therefore covers all runs on
    // this folder.
    setup.descriptors = {
        testsupport::ChildDescriptor::File(0, "/dev/null", O_RDONLY),
        testsupport::ChildDescriptor::File(1, m_dir.file("server.out"), O_WRONLY | O_CREAT | O_APPEND),
        testsupport::ChildDescriptor::File(2, m_dir.file("server.out"), O_WRONLY | O_CREAT | O_APPEND)};
    m_server = std::make_unique<testsupport::ChildProcess>(setup);
    // A program that could not be started is not waited for; otherwise this takes up to 15
    // seconds.
    m_ready = m_server->Started() && WaitUntilListening(15000);
    return m_ready;
}

AppServer::~AppServer()
{
    // After an explicit Stop this does nothing, since m_server is then empty.
    Stop();
}

bool AppServer::Stop()
{
    return Stop(StopBy::Terminate, 10);
}

bool AppServer::Stop(StopBy how, int timeoutSeconds)
{
    if (!m_server || !m_server->Started()) {
        return false;
    }
    m_ready = false;
    // The answer to the shutdown request is ignored: what counts is whether the process ends. The
    // time ipptool takes comes on top of timeoutSeconds.
    if (how == StopBy::ShutdownRequest) {
        Ipptool(SystemUri(), "shutdown.test");
    } else {
        m_server->Signal(how == StopBy::Kill ? SIGKILL : SIGTERM);
    }
    // Ten polls a second: a timeout of 10 gives at most 100 polls of 100 ms, and the loop leaves
    // as soon as the process has ended.
    for (int i = 0; i < timeoutSeconds * 10 && !m_server->Ended(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Taken before the reset below, after which there is no process left to ask.
    const bool ended = m_server->Ended();
    if (ended) {
        m_server->Wait();
    }
    m_server.reset();  // kills a server that did not stop
    return ended;
}

int AppServer::Pid() const
{
    return m_server ? static_cast<int>(m_server->Pid()) : -1;
}

long AppServer::PeakMemoryKb() const
{
    if (!m_server) {
        return -1;
    }
    std::ifstream status("/proc/" + std::to_string(m_server->Pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 tests the start of the line only. The label has 6 characters; atol
        // skips the blanks after it and stops at the unit, so "VmHWM:   20480 kB" gives 20480.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

bool AppServer::Running() const
{
    return m_server && m_server->Started() && !m_server->Ended();
}

bool AppServer::WaitForSavedState(const std::string& pattern, int timeoutMs) const
{
    const std::regex wanted(pattern);
    // Counts the sleeps only: a timeout of 1000 gives ten reads of the file. The pattern may match
    // any part of it, and a state that is already saved returns without a wait.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (std::regex_search(testsupport::ReadFile(m_dir.file("state")), wanted)) {
            return true;
        }
        Connects(m_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string AppServer::Console() const
{
    return testsupport::ReadFile(m_dir.file("server.out"));
}

bool AppServer::WaitUntilListening(int timeoutMs) const
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        // A server that has ended, for instance over an option it refused, will not listen any
        // more, so the rest of the time is not used up.
        if (m_server->Ended()) {
            return false;
        }
        if (Connects(m_port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string AppServer::SystemUri() const
{
    return "ipp://localhost:" + std::to_string(m_port) + "/ipp/system";
}

std::string AppServer::PrinterUri(const std::string& name) const
{
    return "ipp://localhost:" + std::to_string(m_port) + "/ipp/print/" + name;
}

// Shared by the waiting and the background run, so both give ipptool the same arguments and differ
// only in the output file.
testsupport::ChildSetup AppServer::IpptoolSetup(const std::string& uri, const std::string& testFile,
                                                const std::map<std::string, std::string>& vars,
                                                const std::string& out) const
{
    testsupport::ChildSetup setup;
    setup.program = IPPTOOL_EXE;
    setup.argv = {"ipptool", "-t", "-T", "30"};
    // Each pair becomes "-d name=value", which the test file reads as $name.
    for (const auto& var : vars) {
        setup.argv.push_back("-d");
        setup.argv.push_back(var.first + "=" + var.second);
    }
    setup.argv.push_back(uri);
    // A test may write an ipptool file of its own and name it by its full path.
    setup.argv.push_back(testFile[0] == '/' ? testFile : std::string(IPP_TEST_DIR) + "/" + testFile);
    // The entry for descriptor 1 creates and empties the file; the one for descriptor 2 has no
    // O_CREAT and relies on that.
    setup.descriptors = {testsupport::ChildDescriptor::File(0, "/dev/null", O_RDONLY),
                         testsupport::ChildDescriptor::File(1, out, O_WRONLY | O_CREAT | O_TRUNC),
                         testsupport::ChildDescriptor::File(2, out, O_WRONLY | O_APPEND)};
    return setup;
}

IppRun AppServer::Ipptool(const std::string& uri, const std::string& testFile,
                          const std::map<std::string, std::string>& vars) const
{
    // Tests may ask from several threads at once: each run has its own output.
    static std::atomic<unsigned> runs{0};
    // The counter is shared by all AppServer objects, and its atomic increment gives each call a
    // different number.
    const std::string out = m_dir.file("ipptool-" + std::to_string(runs++) + ".out");
    IppRun run;
    run.passed = testsupport::ChildProcess::Run(IpptoolSetup(uri, testFile, vars, out)).Succeeded();
    run.output = testsupport::ReadFile(out);
    unlink(out.c_str());
    return run;
}

// The caller owns the returned process. The output file has a fixed name and is emptied by the
// next background run on the same server.
std::unique_ptr<testsupport::ChildProcess>
AppServer::IpptoolInBackground(const std::string& uri, const std::string& testFile,
                               const std::map<std::string, std::string>& vars) const
{
    return std::make_unique<testsupport::ChildProcess>(
        IpptoolSetup(uri, testFile, vars, m_dir.file("ipptool-background.out")));
}

bool AppServer::AddPrinter(const std::string& name, const std::string& deviceUri, const std::string& driver) const
{
    return Ipptool(SystemUri(), "create-printer.test", {{"name", name}, {"device", deviceUri}, {"driver", driver}})
        .passed;
}

// Takes the model without its prefix: "velto" looks up "corvale_velto" and writes velto.pwg. An
// unknown model or a failed write gives an empty string.
std::string AppServer::SampleRaster(const std::string& model) const
{
    const std::string path = m_dir.file(model + ".pwg");
    const ModelDriver* driver = ModelCatalog::Find("corvale_" + model);
    const bool written =
        driver != nullptr && SampleCard::Write(path, *driver, 1, "one-sided", SampleCard::Tone::Colour);
    return written ? path : std::string();
}

IppRun AppServer::PrintRaster(const std::string& printer, const std::string& raster) const
{
    return Ipptool(PrinterUri(printer), "print-job.test",
                   {{"file", raster}, {"format", "image/pwg-raster"}, {"sides", "one-sided"}, {"mode", "color"}});
}

IppRun AppServer::JobState(const std::string& printer, int job, int state, const std::string& message) const
{
    return Ipptool(PrinterUri(printer), "job-state.test",
                   {{"job", std::to_string(job)}, {"state", std::to_string(state)}, {"message", message}});
}

std::string AppServer::JobFolder(const std::string& printer, int jobId) const
{
    const std::string first = m_dir.file("previews/" + printer + "/job-" + std::to_string(jobId));
    std::string folder = first;
    struct stat info;
    // Probes -2, -3 and so on up to the first gap: with job-1, job-1-2 and job-1-3 present the
    // result is job-1-3. With none present the plain name comes back, so a test can also learn the
    // path before the job has run.
    for (int run = 2; stat((first + "-" + std::to_string(run)).c_str(), &info) == 0; ++run) {
        folder = first + "-" + std::to_string(run);
    }
    return folder;
}

std::vector<unsigned char> AppServer::JobStream(const std::string& printer, int jobId) const
{
    const std::string bytes = testsupport::ReadFile(JobFolder(printer, jobId) + "/stream.bin");
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The log file comes first and the console text after it, so one search covers both, but positions
// across the two say nothing about time.
std::string AppServer::Log() const
{
    return testsupport::ReadFile(m_dir.file("server.log")) + testsupport::ReadFile(m_dir.file("server.out"));
}
