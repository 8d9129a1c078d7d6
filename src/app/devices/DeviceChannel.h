#pragma once
// The command channel on a PAPPL device: the stream is written to the device,
// replies are read from it. The application's own devices (virtual and
// socket:// printers) read replies with the pipeline's deadline and drop stale
// ones; other devices read with PAPPL's (a USB read returns what came within
// its own wait). A job cancelled in IPP is seen at the next write or read, and
// by the card job, which asks the channel.

#include <pappl/pappl.h>

#include "Command/Channel.h"

class ReplyDevice;

class DeviceChannel : public Channel {
public:
    DeviceChannel(pappl_job_t* job, pappl_device_t* device);

    bool Write(const unsigned char* data, size_t len) override;
    bool Flush() override;
    ssize_t Read(unsigned char* data, size_t len, double timeoutSeconds) override;
    void DiscardPending() override;
    // The job is cancelled in IPP, or the server is stopping.
    bool Cancelled() override;

private:
    bool m_cancelled = false;

    pappl_job_t* m_job;
    pappl_device_t* m_device;
    ReplyDevice* m_own;
};
