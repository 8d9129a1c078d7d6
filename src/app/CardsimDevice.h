#pragma once
// The "cardsim" device scheme: a virtual card printer that runs inside the
// application. Its URI is cardsim:/[MODEL][?fault=FAULTS&status=SCRIPT]
// as for the virtual printer's CUPS backend, without its out=DIR. The bytes written to the device
// are decoded as they come by a live virtual printer on a thread of its own,
// whose replies are read back from the device; when the job ends, its
// stream, previews, summary and report land in DIR/PRINTER/job-ID/ (DIR is
// CORVALE_PREVIEW_DIR, or the default folder); a folder left from before (a
// job number used again after the state was lost) is never reused:
// job-ID-2/, job-ID-3/, ... follow.

#include <pappl/pappl.h>

#include <sys/types.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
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
    // Whether a printer can be added with this device URI: any URI of another
    // scheme, and a cardsim URI that names a known model (or none), no
    // folder, and fault and status lists the virtual printer takes. On
    // failure `problem` says why.
    static bool CheckUri(const char* uri, std::string* problem);
    // A printer name as a safe file name: letters, digits, '-', '_' and '.'
    // are kept, anything else becomes '_'.
    static std::string FileName(const std::string& name);

    explicit CardsimDevice(const cardsim::DeviceUri& uri);
    ~CardsimDevice();
    CardsimDevice(const CardsimDevice&) = delete;
    CardsimDevice& operator=(const CardsimDevice&) = delete;

    // The job about to be written: its printer and number name its folder;
    // the model answers when the URI names none; replies says whether the
    // printer answers the commands that await a reply; cancelled tells a
    // write that waits for a printer that has stopped reading to give up.
    void StartJob(const std::string& printerName, int jobId, int modelNumber, bool replies,
                  std::function<bool()> cancelled);
    // Makes a printer that has stopped reading let go of the writer.
    void Cancel();

    ssize_t Write(const unsigned char* data, size_t size);
    // Waits up to timeoutSeconds for reply bytes: the count read, 0 when none
    // came in time.
    ssize_t ReadReply(unsigned char* data, size_t size, double timeoutSeconds);
    void DiscardReplies();
    // Ends the stream and writes the job's folder.
    void Finish();
    // The job's folder: the first of job-ID, job-ID-2, ... not taken yet.
    std::string JobFolder() const;

private:
    bool Start();
    bool PushReply(const std::uint8_t* bytes, size_t size);

    bool IsCancelled() const;

    cardsim::DeviceUri m_uri;
    std::string m_printerName;
    std::function<bool()> m_cancelled;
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
