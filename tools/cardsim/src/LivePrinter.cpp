/*
 * Reads a job's stream from a descriptor, decodes it as it arrives and answers its commands in
 * stream order. run() feeds each chunk to the decoder and calls answer() for the commands that
 * chunk completed; answer() picks the bytes and deliver() writes and records them. Faults are
 * matched against the command's one-based number, the same count in all three. Everything happens
 * on the calling thread, so a delayed reply also delays reading.
 */
#include "cardsim/LivePrinter.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace cardsim {

namespace {

const std::uint8_t ACK = 0x06;

// Taken from the steady clock, so a change of the system time can't move a deadline.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The decoder takes its options from m_options because the parameter has been moved from;
// m_options must therefore be declared before m_decoder.
LivePrinter::LivePrinter(Model model, LiveOptions options)
    : m_model(model), m_options(std::move(options)), m_decoder(model, m_options.decode)
{}

std::vector<std::uint8_t> LivePrinter::replyFor(const Command& cmd) const
{
    if (modelRow(m_model).language != CommandLanguage::Framed)
        return {ACK, static_cast<std::uint8_t>(cmd.kind), 0, 0, 0, 0, 0, 0};
    // A frame that echoes the sequence number, with two data bytes "OK".
    std::vector<std::uint8_t> r = {0xFE, 0xDC, 0xBA,
                                   0x98, ACK,  static_cast<std::uint8_t>(cmd.kind),
                                   0,    0,    static_cast<std::uint8_t>(cmd.sequence < 0 ? 0 : cmd.sequence),
                                   0,    0,    0,
                                   2,    0,    0,
                                   0};
    // Covers the 16 header bytes only, so it must be taken before anything is appended. The fixed
    // bytes add up to 820: with kind 1 and sequence 5 the sum is 826 (0x33A), sent low byte first
    // as 0x3A, 0x03.
    unsigned sum = 0;
    for (std::uint8_t b : r)
        sum += b;
    const unsigned dataSum = 'O' + 'K';
    r.push_back(std::uint8_t(sum));
    r.push_back(std::uint8_t(sum >> 8));
    r.push_back(std::uint8_t(dataSum));
    r.push_back(std::uint8_t(dataSum >> 8));
    r.push_back('O');
    r.push_back('K');
    return r;
}

// True only when the whole length was taken. An empty piece succeeds without a write, which a
// split at length 0 relies on.
bool LivePrinter::writeReply(const std::uint8_t* bytes, std::size_t length)
{
    if (length == 0)
        return true;
    if (m_options.writeReply)
        return m_options.writeReply(bytes, length);
    return ::write(m_replyFd, bytes, length) == static_cast<ssize_t>(length);
}

// Records the reply even when nothing is written. If several faults hit the same number, they all
// act, and the last one applied names the kind.
void LivePrinter::deliver(SentReply reply, std::size_t number)
{
    const FaultPlan& f = m_options.faults;
    if (m_replyFd >= 0 && !reply.bytes.empty()) {
        const std::uint8_t* bytes = reply.bytes.data();
        const std::size_t length = reply.bytes.size();
        if (f.lateAt == number) {
            reply.kind = "late";
            std::this_thread::sleep_for(std::chrono::milliseconds(f.lateMs));
        }
        if (f.splitAt == number && f.splitLength < length) {
            reply.kind = "split";
            reply.delivered = writeReply(bytes, f.splitLength);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The second part is written even if the first failed; delivered needs both.
            reply.delivered = writeReply(bytes + f.splitLength, length - f.splitLength) && reply.delivered;
        } else {
            reply.delivered = writeReply(bytes, length);
        }
        if (f.doubleAt == number) {
            reply.kind = "double";
            reply.delivered = writeReply(bytes, length) && reply.delivered;
        }
    }
    m_replies.push_back(std::move(reply));
}

void LivePrinter::answer(std::size_t index)
{
    const Command& cmd = m_decoder.result().commands[index];
    const std::size_t number = index + 1;
    const FaultPlan& f = m_options.faults;
    // Comes before the check for a reply, so the channel can close at a command that expects none.
    // The hook lets a socket end its sending side while the descriptor stays open for reading.
    if (f.closeAt == number && m_replyFd >= 0) {
        if (m_options.closeReplies)
            m_options.closeReplies();
        else
            ::close(m_replyFd);
        m_replyFd = -1;
        m_replies.push_back({index, "closed", {}, false});
    }
    SentReply reply;
    reply.command = index;
    if (cmd.kind == CommandKind::Status) {
        // Takes the next block from the script even if the fault below withholds or shortens it,
        // so later status commands keep their place.
        const StatusBlock block = m_options.status.next();
        reply.kind = "status";
        reply.bytes.assign(block.begin(), block.end());
    } else if (cmd.awaitsReply && m_options.replies) {
        reply.kind = "reply";
        reply.bytes = replyFor(cmd);
    } else {
        return;
    }
    if (f.noReplyAt == number) {
        reply.kind = "withheld";
        reply.bytes.clear();
    } else if (f.shortReplyAt == number && f.shortReplyLength < reply.bytes.size()) {
        reply.kind = "short";
        reply.bytes.resize(f.shortReplyLength);
    }
    // Once the channel is closed, replies are still recorded but no longer written; a withheld one
    // keeps its own label.
    if (m_replyFd < 0 && reply.kind != "withheld")
        reply.kind = "closed";
    deliver(std::move(reply), number);
}

bool LivePrinter::run(int inFd, int replyFd)
{
    m_replyFd = replyFd;
    // With a full pipe the write then fails instead of blocking the read loop. A duplicate of the
    // same descriptor used as inFd becomes non-blocking too, hence the EAGAIN case below.
    if (m_replyFd >= 0)
        ::fcntl(m_replyFd, F_SETFL, ::fcntl(m_replyFd, F_GETFL) | O_NONBLOCK);
    // One limit for the whole job, not for each read; a negative timeoutMs means none.
    const long long deadline = m_options.timeoutMs < 0 ? -1 : nowMs() + m_options.timeoutMs;
    std::vector<std::uint8_t> buf(65536);
    bool ok = true;
    while (true) {
        // Checked on each turn: a signal that interrupts poll() leads back here. Canceling leaves
        // ok true, unlike a timeout.
        if (m_options.cancel != nullptr && *m_options.cancel) {
            m_canceled = true;
            break;
        }
        int wait = -1;
        if (deadline >= 0) {
            const long long left = deadline - nowMs();
            if (left <= 0) {
                m_timedOut = true;
                ok = false;
                break;
            }
            wait = static_cast<int>(left);
        }
        pollfd p{inFd, POLLIN, 0};
        const int pr = ::poll(&p, 1, wait);
        if (pr < 0 && errno == EINTR)
            continue;
        // The next turn finds the deadline passed and sets m_timedOut.
        if (pr == 0)
            continue;
        const ssize_t n = ::read(inFd, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of input is the normal end of a job; a read error makes the run fail.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        m_stream.insert(m_stream.end(), buf.begin(), buf.begin() + n);
        const std::size_t before = m_decoder.result().commands.size();
        m_decoder.feed(buf.data(), static_cast<std::size_t>(n));
        const std::size_t after = m_decoder.result().commands.size();
        // A chunk can complete no command or many. Once a stop, stall or reset fault has hit, the
        // remaining commands of the chunk stay decoded but get no answer.
        for (std::size_t i = before; i < after && !m_stoppedReading && !m_stalled && !m_reset; ++i) {
            answer(i);
            if (m_options.onCommand)
                m_options.onCommand(i);
            if (m_options.faults.stopReadAt == i + 1)
                m_stoppedReading = true;
            if (m_options.faults.stallAt == i + 1)
                m_stalled = true;
            if (m_options.faults.resetAt == i + 1)
                m_reset = true;
        }
        if (m_reset) {
            if (m_options.resetConnection)
                m_options.resetConnection();
            else
                stopReading(inFd);
            break;
        }
        if (m_stoppedReading) {
            stopReading(inFd);
            break;
        }
        if (m_stalled) {
            ok = waitForSenderToClose(inFd, deadline);
            break;
        }
    }
    finish();
    return ok;
}

// The flag tells the caller that inFd is already closed and must not be closed again.
void LivePrinter::stopReading(int inFd)
{
    ::close(inFd);
    m_stoppedReading = true;
}

// Reads nothing more, yet keeps the input open until the sender has closed its
// end (or the timeout passes), as a printer that has stalled.
bool LivePrinter::waitForSenderToClose(int inFd, long long deadline)
{
    while (true) {
        int wait = -1;
        if (deadline >= 0) {
            const long long left = deadline - nowMs();
            if (left <= 0) {
                m_timedOut = true;
                return false;
            }
            wait = static_cast<int>(left);
        }
        // A pipe's writer closing shows as POLLHUP, a socket peer's as POLLRDHUP.
        pollfd p{inFd, POLLRDHUP, 0};
        const int pr = ::poll(&p, 1, wait);
        // poll() reports POLLHUP and POLLERR without being asked for them.
        if (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0)
            return true;
        if (pr < 0 && errno != EINTR)
            return false;
    }
}

// Runs after each way out of the read loop; the flag keeps the decoder from being finished twice.
void LivePrinter::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_decoder.finish();
}

}  // namespace cardsim
