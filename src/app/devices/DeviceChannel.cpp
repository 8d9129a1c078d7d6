/*
 * Passes the command stream to a PAPPL device and reads its replies, checking for cancellation
 * around the transfers; once seen, a cancellation is latched, so the channel stays cancelled for
 * the rest of its life.
 */
#include "devices/DeviceChannel.h"

#include "devices/ReplyDevice.h"
#include "base/StopFlag.h"

DeviceChannel::DeviceChannel(pappl_job_t* job, pappl_device_t* device)
    : m_job(job), m_device(device), m_own(ReplyDevice::Of(device))
{}

bool DeviceChannel::Cancelled()
{
    if (!m_cancelled && ((m_job != nullptr && papplJobIsCanceled(m_job)) || StopFlag::Stopping())) {
        m_cancelled = true;
        if (m_own != nullptr) {
            m_own->Cancel();
        }
    }
    return m_cancelled;
}

bool DeviceChannel::Write(const unsigned char* data, size_t len)
{
    if (Cancelled()) {
        return false;
    }
    const bool written = papplDeviceWrite(m_device, data, len) == static_cast<ssize_t>(len);
    // A write given up because of a cancellation is the cancellation, not a failure.
    return !Cancelled() && written;
}

bool DeviceChannel::Flush()
{
    papplDeviceFlush(m_device);
    return !Cancelled();
}

ssize_t DeviceChannel::Read(unsigned char* data, size_t len, double timeoutSeconds)
{
    // Flushed before the wait: a command still held in PAPPL's write buffer would not have reached
    // the printer, and its reply could not come.
    papplDeviceFlush(m_device);
    if (Cancelled()) {
        return -1;
    }
    if (m_own != nullptr) {
        return m_own->ReadReply(data, len, timeoutSeconds);
    }
    return papplDeviceRead(m_device, data, len);
}

void DeviceChannel::DiscardPending()
{
    if (m_own != nullptr) {
        m_own->DiscardReplies();
    }
}
