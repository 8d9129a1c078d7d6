#pragma once
// `cardsim serve` as a child process for one test: a virtual network card
// printer on a free loopback port, its job folders in DIR/job-N, stopped with
// SIGTERM at the end.

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace testsupport {

class NetworkPrinterProcess {
public:
    // Starts `CARDSIM serve --out outDir OPTIONS...` on the port (0: any free
    // one) and waits until it listens; its standard error goes to outDir.log.
    NetworkPrinterProcess(const std::string& cardsim, const std::string& outDir, std::vector<std::string> options,
                          int port = 0);
    ~NetworkPrinterProcess();
    NetworkPrinterProcess(const NetworkPrinterProcess&) = delete;
    NetworkPrinterProcess& operator=(const NetworkPrinterProcess&) = delete;

    // The port it listens on; -1 when it did not start.
    int Port() const { return m_port; }
    std::string Log() const;
    // The folder of its Nth connection's job (counted from 1).
    std::string JobFolder(int n) const { return m_outDir + "/job-" + std::to_string(n); }
    // SIGTERM, then waits for the end.
    ChildExit Stop();

private:
    int WaitForPort() const;

    std::unique_ptr<ChildProcess> m_child;
    std::string m_outDir;
    std::string m_log;
    int m_port = -1;
    bool m_stopped = false;
};

}  // namespace testsupport
