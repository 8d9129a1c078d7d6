#pragma once
// The virtual printer as a network card printer: it listens on a TCP port and
// takes one connection at a time, as a raw (AppSocket) printer does. Each
// connection is one job: its stream is decoded as it arrives, the replies and
// status blocks go back on the same connection, the status script and the
// fault plan start afresh, and the job's files land in DIR/job-N/.

#include "cardsim/LivePrinter.h"
#include "cardsim/Previews.h"

#include <atomic>
#include <csignal>
#include <string>

namespace cardsim {

struct ServeOptions {
    std::string listenAddress = "127.0.0.1";
    int port = 9100;  // 0 takes any free port
    std::string outDir;
    Previews previews = Previews::Cards;
    LiveOptions live;  // copied for each connection
};

class NetworkPrinter {
public:
    NetworkPrinter(Model model, ServeOptions options);
    ~NetworkPrinter();
    NetworkPrinter(const NetworkPrinter&) = delete;
    NetworkPrinter& operator=(const NetworkPrinter&) = delete;

    // Opens the listening socket; on failure `error` says why.
    bool listen(std::string& error);
    // The port listened on (the one picked when 0 was asked for).
    int port() const { return m_port; }
    // Serves connections one after the other until `stop` is set (from a
    // signal handler). Returns the number of jobs that did not conform.
    int serve(const std::atomic<bool>* stop);

private:
    void serveConnection(int connection, const std::string& peer);
    void writeJobFolder(const LivePrinter& printer, const std::string& peer);
    std::string nextJobFolder();

    Model m_model;
    ServeOptions m_options;
    int m_listenFd = -1;
    int m_port = 0;
    int m_jobs = 0;
    int m_nonConforming = 0;
    const std::atomic<bool>* m_stop = nullptr;
};

}  // namespace cardsim
