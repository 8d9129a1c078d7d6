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

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceUri.h"
#include "devices/ReplyDevice.h"

namespace cardsim {
class LivePrinter;
}

class CardsimDevice : public ReplyDevice {
public:
    // Makes the scheme known to PAPPL.
    static void Register();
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
    // Removes the folders of a printer's job (each run of it has one).
    static void RemoveJobFolders(const std::string& printerName, int jobId);

    explicit CardsimDevice(const cardsim::DeviceUri& uri);
    ~CardsimDevice() override;

    // The job's printer and number name its folder; its model answers when
    // the URI names none; the printer answers the commands that await a reply
    // when the job awaits replies.
    bool StartJob(const Job& job) override;
    // Makes a printer that has stopped reading let go of the writer.
    void Cancel() override;

    ssize_t Write(const unsigned char* data, size_t size) override;
    ssize_t ReadReply(unsigned char* data, size_t size, double timeoutSeconds) override;
    void DiscardReplies() override;
    // Ends the stream and writes the job's folder.
    void Finish() override;
    // The job's folder: the first of job-ID, job-ID-2, ... not taken yet.
    std::string JobFolder() const;

private:
    bool Start();
    bool PushReply(const std::uint8_t* bytes, size_t size);

    bool IsCancelled() const;

    cardsim::DeviceUri m_uri;
    Job m_job;
    std::unique_ptr<cardsim::LivePrinter> m_printer;
    std::thread m_thread;
    int m_streamFd[2] = {-1, -1};
    int m_nullFd = -1;
    std::atomic<bool> m_cancel{false};  // set by PAPPL's cancel, read by the job
    std::mutex m_lock;
    std::condition_variable m_replyArrived;
    std::deque<std::uint8_t> m_pendingReplies;
};
