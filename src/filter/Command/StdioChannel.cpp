#include "Command/StdioChannel.h"

#include <cups/sidechannel.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "Log/Logger.h"
#include "common.h"

namespace {

// CUPS hands every filter the read end of the back channel on this descriptor.
constexpr int BACK_CHANNEL_FD = 3;
constexpr int STALE_BUFFER_LEN = 64;

constexpr int CANCELLED_WRITE_WAIT_MS = 1000;
// A write waiting for the printer to read looks at the cancel flag this often.
constexpr int OUTPUT_POLL_MS = 100;

timeval ToTimeval(double seconds)
{
    if (!(seconds > 0.0))
        seconds = 0.0;
    timeval tv;
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>(std::lround((seconds - static_cast<double>(tv.tv_sec)) * 1e6));
    if (tv.tv_usec >= 1000000) {
        tv.tv_sec += 1;
        tv.tv_usec -= 1000000;
    }
    return tv;
}

}  // namespace

bool StdioChannel::Flush()
{
    if (fflush(stdout) == 0)
        return true;
    LOGD("Flush data failed, errno: %d", errno);
    return false;
}

bool StdioChannel::Write(const unsigned char* data, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const size_t chunk = len - done < CHUNK_SIZE ? len - done : CHUNK_SIZE;
        if (!OutputTakesData()) {
            LOGD("Send data failed, the job is cancelled and the printer takes no data");
            return false;
        }
        const size_t written = fwrite(data + done, 1, chunk, stdout);
        if (written != chunk) {
            LOGD("Send data failed, write: %lu, written: %lu)", static_cast<unsigned long>(chunk),
                 static_cast<unsigned long>(written));
            return false;
        }
        done += chunk;
    }
    return true;
}

// A chunk is written only once the output takes data: standard output is a
// pipe, and a chunk no larger than a pipe's page then never blocks. A SIGTERM
// that comes while the printer has stopped reading is thus seen here, rather
// than after the check and before a write that it could no longer interrupt.
// Once the job is cancelled the output gets a second to take data; a job that
// goes on waits as long as the printer does not read.
bool StdioChannel::OutputTakesData()
{
    for (;;) {
        const bool cancelled = CancelFlag::IsSet();
        pollfd output{STDOUT_FILENO, POLLOUT, 0};
        const int ready = poll(&output, 1, cancelled ? CANCELLED_WRITE_WAIT_MS : OUTPUT_POLL_MS);
        if (ready > 0) {
            return true;  // writable, or gone: the write tells which
        }
        if (cancelled && ready == 0) {
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            return true;  // the write reports the failure
        }
    }
}

bool StdioChannel::Cancelled()
{
    return CancelFlag::IsSet();
}

// Waits on the back channel itself: standard input carries the raster data.
// End of file (0 from the read) means the backend has gone: a failed read.
ssize_t StdioChannel::Read(unsigned char* data, size_t len, double timeoutSeconds)
{
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(BACK_CHANNEL_FD, &readSet);
    timeval timeout = ToTimeval(timeoutSeconds);
    const int ready = select(BACK_CHANNEL_FD + 1, &readSet, nullptr, nullptr, &timeout);
    if (ready == 0) {
        LOGD("Select time out!");
        return 0;
    }
    if (ready < 0) {
        LOGD("Fail to select!");
        return -1;
    }
    LOGD("data is available, code is %d!", ready);

    const ssize_t got =
        cupsBackChannelRead(reinterpret_cast<char*>(data), len, timeoutSeconds > 0.0 ? timeoutSeconds : 0.0);
    if (got <= 0) {
        LOGD("Receive data failed (cupsBackChannelRead failed)");
        return -1;
    }
    return got;
}

// Reads whatever the back channel holds right now, without waiting.
void StdioChannel::DiscardPending()
{
    unsigned char stale[STALE_BUFFER_LEN];
    long dropped = 0;
    for (;;) {
        pollfd channel{BACK_CHANNEL_FD, POLLIN, 0};
        if (poll(&channel, 1, 0) <= 0 || (channel.revents & POLLIN) == 0)
            break;
        const ssize_t got = read(BACK_CHANNEL_FD, stale, sizeof(stale));
        if (got <= 0)
            break;
        dropped += got;
    }
    if (dropped > 0)
        LOGD("Discarded %ld stale reply bytes", dropped);
}
