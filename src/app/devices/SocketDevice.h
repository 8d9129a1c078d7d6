#pragma once
// The "socket" device scheme: a network card printer reached over a raw TCP
// connection (AppSocket), socket://HOST[:PORT] with 9100 by default.
//
// PAPPL has a socket device of its own, but each of its reads waits up to ten
// seconds and cannot be given a deadline, and reply bytes that arrive late
// cannot be dropped before the next command. This scheme replaces it for
// socket:// URIs: replies are read with the card pipeline's deadline, across
// partial reads, and stale bytes are dropped before a command whose reply is
// awaited. PAPPL's other schemes (usb, file, dnssd, snmp) stay PAPPL's.
//
// Each job is one connection, as a raw printer expects: the job's end closes
// the sending side and waits for the printer to close its own. A connection
// that drops fails the job with a message that says so; the next job
// connects again.

#include <pappl/pappl.h>

#include <atomic>
#include <string>

#include "devices/ReplyDevice.h"

class SocketDevice : public ReplyDevice {
public:
    // Makes the scheme known to PAPPL, ahead of PAPPL's own schemes, which it
    // then adds. Call before anything else asks PAPPL about devices.
    static void Register();

    SocketDevice(std::string host, int port);
    ~SocketDevice() override;

    // Connects; on failure Problem() says why.
    bool Connect();

    bool StartJob(const Job& job) override;
    ssize_t Write(const unsigned char* data, size_t size) override;
    ssize_t ReadReply(unsigned char* data, size_t size, double timeoutSeconds) override;
    void DiscardReplies() override;
    void Cancel() override;
    // Closes the job's connection once the printer has closed its end (or
    // has had its time to).
    void Finish() override;
    std::string Problem() const override { return m_problem; }

private:
    bool IsCancelled() const;
    // Marks the connection lost, with why, and closes it.
    void Lost(const std::string& why);
    void Close();
    std::string Address() const;

    std::string m_host;
    int m_port;
    int m_fd = -1;
    Job m_job;
    std::atomic<bool> m_cancel{false};
    std::string m_problem;
};
