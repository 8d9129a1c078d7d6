/*
 * Runs the printer program as a child and learns its port from the log it writes to standard
 * error. The constructor returns once the port is known or the wait is given up, so callers check
 * Port first. Stop ends the child and hands back its exit, and the destructor does so if the test
 * did not.
 */
#include "NetworkPrinterProcess.h"

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "Files.h"

namespace testsupport {

NetworkPrinterProcess::NetworkPrinterProcess(const std::string& cardsim, const std::string& outDir,
                                             std::vector<std::string> options, int port)
    : m_outDir(outDir), m_log(outDir + ".log")
{
    ChildSetup setup;
    setup.program = cardsim;
    setup.argv = {cardsim, "serve", "--port", std::to_string(port), "--out", outDir};
    setup.argv.insert(setup.argv.end(), options.begin(), options.end());
    setup.descriptors = {ChildDescriptor::File(2, m_log, O_WRONLY | O_CREAT | O_APPEND)};
    m_child = std::make_unique<ChildProcess>(setup);
    m_port = WaitForPort();
}

NetworkPrinterProcess::~NetworkPrinterProcess()
{
    if (!m_stopped) {
        Stop();
    }
}

std::string NetworkPrinterProcess::Log() const
{
    return ReadFile(m_log);
}

ChildExit NetworkPrinterProcess::Stop()
{
    // Set first, so the destructor does not stop the child again.
    m_stopped = true;
    m_child->Signal(SIGTERM);
    return m_child->Wait();
}

// The printer says where it listens once it does (the log is appended to by
// every run on the same folder: the last line counts).
int NetworkPrinterProcess::WaitForPort() const
{
    const std::string mark = "listening on 127.0.0.1:";
    // Waits at most about 10 seconds, 200 rounds of 50 ms, and gives up early when the child has
    // ended.
    for (int i = 0; i < 200 && !m_child->Ended(); ++i) {
        const std::string text = ReadFile(m_log);
        const std::size_t at = text.rfind(mark);
        // A "stopped" after the last listening line means that line comes from an earlier run, so
        // its port is not taken.
        if (at != std::string::npos && text.find("stopped", at) == std::string::npos) {
            return std::stoi(text.substr(at + mark.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

}  // namespace testsupport
