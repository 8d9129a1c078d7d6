#pragma once
// The command channel on a PAPPL device: the stream is written to the device,
// replies are read from it. The application's own devices (virtual and
// socket:// printers) read replies with the pipeline's deadline and drop stale
// ones; other devices read with PAPPL's (a USB read returns what came within
// its own wait). A job cancelled in IPP sets the pipeline's cancel flag at the
// next write or read.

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

private:
    // Whether the job has been cancelled; sets the cancel flag when it has.
    bool Cancelled();

    pappl_job_t* m_job;
    pappl_device_t* m_device;
    ReplyDevice* m_own;
};
