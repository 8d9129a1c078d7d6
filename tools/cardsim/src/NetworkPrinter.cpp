#include "NetworkPrinter.h"

#include "OutputFolder.h"
#include "ReportWriter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cardsim {

namespace {

// How often the accept loop looks at the stop flag.
const int kAcceptPollMs = 250;
// A reply the host does not take within this long is given up, as the
// backend's back channel does.
const int kReplyWriteMs = 1000;

bool sendAll(int fd, const std::uint8_t* bytes, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kReplyWriteMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string peerName(const sockaddr_storage& address, socklen_t length)
{
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + service;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One accepted connection; closed once, either in order or by a reset.
class Connection {
public:
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection() { close(); }
    int fd() const { return m_fd; }
    void shutdownSending() { ::shutdown(m_fd, SHUT_WR); }
    // Makes the close abortive: the peer gets a reset instead of an orderly end.
    void resetOnClose()
    {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    void close()
    {
        if (m_open)
            ::close(m_fd);
        m_open = false;
    }

private:
    int m_fd;
    bool m_open = true;
};

std::string jobLine(const LivePrinter& printer)
{
    const DecodeResult& r = printer.result();
    std::string line = std::to_string(r.cards.size()) + " card(s), ";
    line += r.ok ? "conforming" : "not conforming: " + r.violations.front().message;
    if (printer.connectionReset())
        line += "; connection reset";
    if (printer.stoppedReading())
        line += "; stopped reading";
    if (printer.canceled())
        line += "; stopped";
    return line;
}

}  // namespace

NetworkPrinter::NetworkPrinter(Model model, ServeOptions options) : m_model(model), m_options(std::move(options)) {}

NetworkPrinter::~NetworkPrinter()
{
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool NetworkPrinter::listen(std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_options.port);
    const int rc = ::getaddrinfo(m_options.listenAddress.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve " + m_options.listenAddress + ": " + ::gai_strerror(rc);
        return false;
    }
    error = "no address to listen on";
    for (addrinfo* a = found; a != nullptr && m_listenFd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        const int on = 1;
        if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
            m_listenFd = fd;
            break;
        }
        error = "cannot listen on " + m_options.listenAddress + ":" + port + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
    }
    ::freeaddrinfo(found);
    if (m_listenFd < 0)
        return false;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    const std::string name = peerName(bound, length);
    m_port = std::atoi(name.substr(name.rfind(':') + 1).c_str());
    return true;
}

int NetworkPrinter::serve(const std::atomic<bool>* stop)
{
    m_stop = stop;
    while (*stop == 0) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kAcceptPollMs) <= 0)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serveConnection(fd, peerName(peer, length));
    }
    return m_nonConforming;
}

void NetworkPrinter::serveConnection(int fd, const std::string& peer)
{
    Connection connection(fd);
    LiveOptions live = m_options.live;  // the status script and the faults start afresh
    live.cancel = m_stop;
    live.writeReply = [&connection](const std::uint8_t* bytes, std::size_t length) {
        return sendAll(connection.fd(), bytes, length);
    };
    live.closeReplies = [&connection] { connection.shutdownSending(); };
    live.resetConnection = [&connection] { connection.resetOnClose(); };
    LivePrinter printer(m_model, live);
    // The printer reads from a descriptor of its own, which it may close when
    // it stops reading; the connection ends when both are closed.
    const int input = ::dup(fd);
    printer.run(input, fd);
    if (!printer.stoppedReading())
        ::close(input);
    // A dropped connection ends at once. Otherwise the host learns that the
    // job is done when the printer closes its end, after the job's files are
    // written, as a printer closes once its cards are out.
    const bool dropped = printer.connectionReset() || printer.stoppedReading();
    if (dropped)
        connection.close();
    writeJobFolder(printer, peer);
    connection.close();
}

void NetworkPrinter::writeJobFolder(const LivePrinter& printer, const std::string& peer)
{
    const std::string dir = nextJobFolder();
    ReportWriter report(m_model);
    report.setReplies(&printer.replies());
    const bool written =
        OutputFolder(dir).writeAll(m_model, printer.result(), &printer.stream(), report, m_options.previews);
    if (!printer.result().ok)
        ++m_nonConforming;
    std::cerr << "cardsim serve: job from " << peer << ": " << jobLine(printer) << "; "
              << (written ? "files in " : "could not write ") << dir << std::endl;
}

std::string NetworkPrinter::nextJobFolder()
{
    std::string dir;
    do {
        dir = m_options.outDir + "/job-" + std::to_string(++m_jobs);
    } while (exists(dir));
    return dir;
}

}  // namespace cardsim
