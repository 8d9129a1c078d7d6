/*
 * Plays the printing system for code that writes packets to standard output and reads replies from
 * descriptor 3, all in one process. The constructor puts a socket on descriptor 1 and a pipe on 3;
 * a reader thread then records each packet, calls the hook and sends the answer prepared for that
 * packet's number. m_lock guards the packets and answers shared with that thread. Answers must be
 * set before their packets are written. Restore puts the old descriptors back, which also lets the
 * thread end.
 */
#include "ChannelRig.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Moves a descriptor out of the range 0..9 so that it never collides with the
// descriptors being replaced.
int Lift(int fd)
{
    const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    if (lifted < 0)
        throw std::runtime_error("fcntl(F_DUPFD) failed");
    return lifted;
}

int SaveDescriptor(int fd)
{
    return fcntl(fd, F_DUPFD_CLOEXEC, 10);  // -1 when fd is not open
}

void RestoreDescriptor(int saved, int fd)
{
    if (saved >= 0) {
        dup2(saved, fd);
        close(saved);
    } else {
        // The descriptor was not open before, so closing it restores that state.
        close(fd);
    }
}

// The stream is given a buffer of its own each time: with a null buffer the C
// library may keep the one-byte buffer of the unbuffered mode.
void SetOutputBuffering(int mode)
{
    // Static, because stdout goes on using the buffer after this function returns.
    static char buffer[BUFSIZ];
    setvbuf(stdout, mode == _IONBF ? nullptr : buffer, mode, sizeof(buffer));
}

}  // namespace

ChannelRig::ChannelRig(bool unbufferedOutput, PacketHook hook) : m_hook(std::move(hook))
{
    signal(SIGPIPE, SIG_IGN);  // as the filter's main does
    // Text still buffered belongs to the old output and must leave before descriptor 1 changes.
    // The terminal check below has to come first for the same reason.
    fflush(stdout);
    m_wasTty = isatty(1) != 0;

    int out[2];
    int back[2];
    // SOCK_SEQPACKET keeps the bounds of each write, so one write arrives as one packet.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) != 0 || pipe(back) != 0)
        throw std::runtime_error("socketpair/pipe failed");
    out[0] = Lift(out[0]);
    out[1] = Lift(out[1]);
    back[0] = Lift(back[0]);
    back[1] = Lift(back[1]);
    m_outReader = out[0];
    m_backReader = back[0];
    m_backWriter = back[1];

    m_savedOut = SaveDescriptor(1);
    m_savedBack = SaveDescriptor(3);
    dup2(out[1], 1);
    // Descriptor 1 is now the only writer end in this process, so replacing it later gives the
    // reader its end of stream.
    close(out[1]);
    dup2(m_backReader, 3);
    SetOutputBuffering(unbufferedOutput ? _IONBF : _IOFBF);

    m_reader = std::thread(&ChannelRig::ReadOutput, this);
}

ChannelRig::~ChannelRig()
{
    Restore();
}

void ChannelRig::ReadOutput()
{
    std::vector<uint8_t> buffer(1 << 16);
    for (int index = 0;; ++index) {
        const ssize_t n = recv(m_outReader, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        Bytes packet(buffer.begin(), buffer.begin() + n);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_packets.push_back(packet);
        }
        // Called without the lock, so the hook can call Packets() and already finds this packet
        // there.
        if (m_hook)
            m_hook(packet, index);
        Answer(index);
    }
}

void ChannelRig::AnswerPackets(std::vector<Bytes> answers, bool closeAfter)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers = std::move(answers);
    m_closeAfterAnswers = closeAfter;
}

void ChannelRig::Answer(int index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t at = static_cast<size_t>(index);
    // Packets beyond the prepared answers get no reply.
    if (at >= m_answers.size() || m_backWriter < 0)
        return;
    // An empty entry leaves its packet unanswered but keeps the numbering: with three entries, the
    // third still belongs to index 2.
    if (!m_answers[at].empty())
        Reply(m_answers[at]);
    if (m_closeAfterAnswers && at + 1 == m_answers.size())
        CloseBackChannel();
}

void ChannelRig::Reply(const Bytes& bytes)
{
    if (write(m_backWriter, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("back channel write failed");
}

void ChannelRig::CloseBackChannel()
{
    close(m_backWriter);
    m_backWriter = -1;
}

void ChannelRig::CloseOutputReader()
{
    // Wakes the reader out of recv so that join returns. The descriptor is closed only once the
    // thread no longer uses it.
    shutdown(m_outReader, SHUT_RDWR);
    m_reader.join();
    close(m_outReader);
    m_outReader = -1;
}

void ChannelRig::GiveStdinInput()
{
    int in[2];
    if (pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    in[0] = Lift(in[0]);
    // The write end stays open, so a reader of standard input gets four bytes and then waits
    // instead of seeing the end.
    m_stdinWriter = Lift(in[1]);
    if (write(m_stdinWriter, "RaS2", 4) != 4)
        throw std::runtime_error("stdin write failed");
    m_savedIn = SaveDescriptor(0);
    m_stdinReplaced = true;
    dup2(in[0], 0);
    close(in[0]);
}

size_t ChannelRig::PendingReplyBytes() const
{
    int pending = 0;
    ioctl(m_backReader, FIONREAD, &pending);
    return static_cast<size_t>(pending);
}

void ChannelRig::Restore()
{
    if (m_restored)
        return;
    m_restored = true;
    // Flushed while descriptor 1 is still the socket, so pending output reaches the reader.
    fflush(stdout);
    // Whatever a failed write left in the stream's buffer belongs to the test, not to the terminal.
    __fpurge(stdout);
    clearerr(stdout);
    RestoreDescriptor(m_savedOut, 1);
    RestoreDescriptor(m_savedBack, 3);
    if (m_stdinReplaced)
        RestoreDescriptor(m_savedIn, 0);
    SetOutputBuffering(m_wasTty ? _IOLBF : _IOFBF);
    if (m_reader.joinable())
        m_reader.join();  // the last writer end is gone, so the reader sees the end
    for (int fd : {m_outReader, m_backReader, m_backWriter, m_stdinWriter})
        if (fd >= 0)
            close(fd);
}

std::vector<Bytes> ChannelRig::Packets()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets;
}

Bytes ChannelRig::Output()
{
    Bytes all;
    for (const Bytes& packet : Packets())
        all.insert(all.end(), packet.begin(), packet.end());
    return all;
}
