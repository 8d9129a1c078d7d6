#pragma once
// The "cardsim" device scheme: a virtual card printer that runs inside the
// application. Its URI is cardsim:/[MODEL][?fault=FAULTS&status=SCRIPT]
// as for the virtual printer's CUPS backend, without its out=DIR. The bytes written to the device
// are decoded as they come by a live virtual printer on a thread of its own,
// whose replies are read back from the device; when the device closes, the
// job's stream, previews, summary and report land in DIR/job-ID/ (DIR is
// CORVALE_PREVIEW_DIR, or the default folder).

#include <pappl/pappl.h>

#include <sys/types.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceUri.h"

namespace cardsim {
class LivePrinter;
}

class CardsimDevice {
public:
    // Makes the scheme known to PAPPL.
    static void Register();
    // The virtual printer behind a device; null for any other device.
    static CardsimDevice* Of(pappl_device_t* device);
    // Where job folders go when the URI names no folder.
    static std::string PreviewRoot();

    explicit CardsimDevice(const cardsim::DeviceUri& uri);
    ~CardsimDevice();
    CardsimDevice(const CardsimDevice&) = delete;
    CardsimDevice& operator=(const CardsimDevice&) = delete;

    // The job about to be written: its number names its folder; the model
    // answers when the URI names none; replies says whether the printer
    // answers the commands that await a reply.
    void StartJob(int jobId, int modelNumber, bool replies);
    // Makes a printer that has stopped reading let go of the writer.
    void Cancel();

    ssize_t Write(const unsigned char* data, size_t size);
    // Waits up to timeoutSeconds for reply bytes: the count read, 0 when none
    // came in time.
    ssize_t ReadReply(unsigned char* data, size_t size, double timeoutSeconds);
    void DiscardReplies();
    // Ends the stream and writes the job's folder.
    void Finish();
    std::string JobFolder() const;

private:
    bool Start();
    bool PushReply(const std::uint8_t* bytes, size_t size);

    cardsim::DeviceUri m_uri;
    int m_jobId = 0;
    int m_modelNumber = 0;
    bool m_replies = true;
    std::unique_ptr<cardsim::LivePrinter> m_printer;
    std::thread m_thread;
    int m_streamFd[2] = {-1, -1};
    int m_nullFd = -1;
    volatile std::sig_atomic_t m_cancel = 0;
    std::mutex m_lock;
    std::condition_variable m_replyArrived;
    std::deque<std::uint8_t> m_pendingReplies;
};
