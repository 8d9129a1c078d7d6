#pragma once
// Where the command stream goes and where the printer's replies come from.
// The CUPS filter writes to standard output and reads the CUPS back channel;
// the Printer Application writes to and reads from its printer's device.

#include <sys/types.h>

#include <cstddef>

class Channel {
public:
    virtual ~Channel() = default;

    // Writes every byte, waiting as long as the printer does not read; false
    // when the device failed, or when the job was cancelled while the printer
    // was not reading.
    virtual bool Write(const unsigned char* data, size_t len) = 0;
    // Pushes buffered bytes to the printer; false when that failed.
    virtual bool Flush() = 0;
    // Reads at most len bytes, waiting up to timeoutSeconds for the first of
    // them: the count read, 0 when nothing came in time, -1 when reading failed.
    virtual ssize_t Read(unsigned char* data, size_t len, double timeoutSeconds) = 0;
    // Drops reply bytes that are already waiting (a late reply to an earlier
    // command), so that the next reply read belongs to the next command.
    virtual void DiscardPending() = 0;
    // Whether the job this channel carries has been cancelled; once it has,
    // it stays cancelled. Cancelling one job never touches another's channel.
    virtual bool Cancelled() = 0;
};
