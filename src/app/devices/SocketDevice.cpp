/*
 * Carries jobs to a network printer over TCP, as a PAPPL scheme whose callbacks forward to one
 * object for each open device. StartJob clears the last job's cancel flag and problem and makes
 * sure of a connection, Write and ReadReply use it, and Finish ends it. Waits on the connected
 * printer are cut into short polls, so that a cancellation is noticed between them. The first loss
 * of the connection is kept in m_problem, which also bars Write from reconnecting in the middle of
 * a job.
 */
#include "devices/SocketDevice.h"

#include <cups/cups.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "pappl/calls/PrivateCalls.h"

// PAPPL adds its built-in schemes only while it knows none at all, so a scheme
// registered first takes the place of PAPPL's scheme of that name. PAPPL's
// private functions then add the built-in schemes it would have added.

namespace {

const int kDefaultPort = 9100;
const int kConnectTimeoutMs = 30000;
// A wait for the printer looks at the job's cancellation this often.
const int kPollSliceMs = 100;
// After a job's last byte, the printer has this long to close its end.
const int kCloseWaitMs = 30000;
// A read through PAPPL's own device call (not the card pipeline's) waits this long.
const double kDeviceReadTimeout = 10.0;

SocketDevice* DataOf(pappl_device_t* device)
{
    // The downcast holds because these callbacks are registered for the socket scheme alone, and
    // its open callback stores nothing but a SocketDevice.
    return static_cast<SocketDevice*>(ReplyDevice::Of(device));
}

bool OpenDevice(pappl_device_t* device, const char* uri, const char*)
{
    char scheme[32], userpass[256], host[256], resource[256];
    int port = 0;
    // Statuses below OK are errors; those above it are mere warnings, such as a missing resource,
    // and are let through. An empty host is refused separately.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), userpass, sizeof(userpass), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
        papplDeviceError(device, "Bad device URI \"%s\"", uri);
        return false;
    }
    auto* socket = new SocketDevice(host, port > 0 ? port : kDefaultPort);
    if (!socket->Connect()) {
        papplDeviceError(device, "%s", socket->Problem().c_str());
        delete socket;
        return false;
    }
    // Stored as a ReplyDevice pointer because Of() casts the void pointer back to that very type;
    // storing the derived type would make that cast rely on object layout.
    papplDeviceSetData(device, static_cast<ReplyDevice*>(socket));
    return true;
}

void CloseDevice(pappl_device_t* device)
{
    delete DataOf(device);
}

ssize_t ReadDevice(pappl_device_t* device, void* buffer, size_t bytes)
{
    return DataOf(device)->ReadReply(static_cast<unsigned char*>(buffer), bytes, kDeviceReadTimeout);
}

ssize_t WriteDevice(pappl_device_t* device, const void* buffer, size_t bytes)
{
    SocketDevice* socket = DataOf(device);
    const ssize_t written = socket->Write(static_cast<const unsigned char*>(buffer), bytes);
    // A cancelled write also returns -1 but leaves no problem text, so a cancellation is not
    // reported as a device error.
    if (written < 0 && !socket->Problem().empty()) {
        papplDeviceError(device, "%s", socket->Problem().c_str());
    }
    return written;
}

pappl_preason_t DeviceStatus(pappl_device_t*)
{
    return PAPPL_PREASON_NONE;
}

// How the printer ended the connection, from what the read or write returned.
std::string ConnectionEnd(ssize_t result, int error)
{
    if (result == 0) {
        return "closed the connection";
    }
    if (error == ECONNRESET) {
        return "dropped the connection";
    }
    return std::string("ended the connection (") + strerror(error) + ")";
}

long long MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    // Clamped at zero because the result ends up as a poll timeout, where a negative number means
    // waiting without limit.
    return std::max<long long>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count());
}

}  // namespace

void SocketDevice::Register()
{
    papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, OpenDevice, CloseDevice, ReadDevice, WriteDevice,
                         DeviceStatus, nullptr);
    PapplPrivate::AddFileScheme();
    PapplPrivate::AddNetworkSchemes();
    PapplPrivate::AddUSBScheme();
}

SocketDevice::SocketDevice(std::string host, int port) : m_host(std::move(host)), m_port(port) {}

SocketDevice::~SocketDevice()
{
    Close();
}

std::string SocketDevice::Address() const
{
    return m_host + ":" + std::to_string(m_port);
}

bool SocketDevice::Connect()
{
    Close();
    m_problem.clear();
    const std::string port = std::to_string(m_port);
    http_addrlist_t* addresses = httpAddrGetList(m_host.c_str(), AF_UNSPEC, port.c_str());
    if (addresses == nullptr) {
        m_problem = "Unable to find the card printer at " + Address() + ": " + cupsLastErrorString();
        return false;
    }
    int fd = -1;
    const http_addrlist_t* connected = httpAddrConnect2(addresses, &fd, kConnectTimeoutMs, nullptr);
    // The result points into this list, so after the list is freed it is only compared with null
    // and not followed.
    httpAddrFreeList(addresses);
    if (connected == nullptr || fd < 0) {
        m_problem = "Unable to connect to the card printer at " + Address() + ": " + cupsLastErrorString();
        return false;
    }
    // Commands and replies alternate: small commands go out at once.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    m_fd = fd;
    return true;
}

bool SocketDevice::StartJob(const Job& job)
{
    m_job = job;
    m_cancel = false;
    m_problem.clear();
    // The previous job closed its connection (or lost it): this one connects anew.
    return m_fd >= 0 || Connect();
}

bool SocketDevice::IsCancelled() const
{
    return m_cancel || (m_job.cancelled && m_job.cancelled());
}

void SocketDevice::Cancel()
{
    m_cancel = true;
}

void SocketDevice::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

void SocketDevice::Lost(const std::string& why)
{
    // The first reason wins: later failures are mostly consequences of it and would hide the
    // cause.
    if (m_problem.empty()) {
        m_problem = "The card printer at " + Address() + " " + why;
    }
    Close();
}

ssize_t SocketDevice::Write(const unsigned char* data, size_t size)
{
    // A closed socket is reopened only while no problem is recorded. After a loss in mid-job the
    // remaining writes fail at once; reconnecting would send the printer the tail of a job without
    // its beginning.
    if (m_fd < 0 && (!m_problem.empty() || !Connect())) {
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        if (IsCancelled()) {
            return -1;
        }
        pollfd ready = {m_fd, POLLOUT, 0};
        const int polled = poll(&ready, 1, kPollSliceMs);
        // Nothing was sent: the slice ran out or a signal came, so the loop goes round to look at
        // the cancellation again.
        if (polled <= 0) {
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error here, where SIGPIPE
        // would by default end the whole process. A short count is normal, and the loop sends the
        // rest.
        const ssize_t n = send(m_fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            Lost(ConnectionEnd(n, errno));
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

ssize_t SocketDevice::ReadReply(unsigned char* data, size_t size, double timeoutSeconds)
{
    if (m_fd < 0) {
        return -1;
    }
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        if (IsCancelled()) {
            return -1;
        }
        const long long left = MillisecondsLeft(deadline);
        pollfd ready = {m_fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
        // Time is up only when the slice just waited covered all that was left. With a timeout of
        // 0.25 s the polls last about 100, 100 and 50 ms, and the third returns 0. A zero timeout
        // still polls once, so bytes already waiting are found.
        if (polled == 0 && left <= kPollSliceMs) {
            return 0;
        }
        if (polled <= 0) {
            continue;
        }
        const ssize_t n = recv(m_fd, data, size, 0);
        if (n > 0) {
            // Returns as soon as some bytes are there, possibly fewer than size; a caller that
            // needs a longer reply has to call again.
            return n;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        Lost(ConnectionEnd(n, errno));
        return -1;
    }
}

void SocketDevice::DiscardReplies()
{
    unsigned char stale[256];
    // Reads without blocking until the socket has nothing more. An end of stream found here is
    // recorded as a loss, so the next Write fails with that reason.
    while (m_fd >= 0) {
        const ssize_t n = recv(m_fd, stale, sizeof(stale), MSG_DONTWAIT);
        if (n > 0) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            Lost(ConnectionEnd(n, errno));
        }
        return;
    }
}

void SocketDevice::Finish()
{
    if (m_fd < 0) {
        return;
    }
    // A cancelled or failed job gets no orderly ending: the connection is closed at once, without
    // waiting for the printer.
    if (IsCancelled() || !m_problem.empty()) {
        Close();
        return;
    }
    // The printer knows the job is complete when the sending side closes; it
    // closes its own end once the job is done.
    shutdown(m_fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    unsigned char rest[256];
    // Late replies are read and thrown away, since the end of the stream can be seen only behind
    // them. The deadline bounds the wait even for a printer that keeps sending or does not close
    // its end.
    while (!IsCancelled() && MillisecondsLeft(deadline) > 0) {
        pollfd ready = {m_fd, POLLIN, 0};
        if (poll(&ready, 1, kPollSliceMs) <= 0) {
            continue;
        }
        const ssize_t n = recv(m_fd, rest, sizeof(rest), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    Close();
}
