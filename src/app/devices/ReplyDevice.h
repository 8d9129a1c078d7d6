#pragma once
// A device of the application's own whose replies the card pipeline reads
// itself, with its own deadline: the in-process virtual printer and network
// card printers on socket:// URIs. PAPPL's device calls reach it through the
// scheme's callbacks; the pipeline's channel and the driver find it with Of().

#include <pappl/pappl.h>

#include <sys/types.h>

#include <functional>
#include <string>

class ReplyDevice {
public:
    // What a device learns of the job about to be written.
    struct Job {
        std::string printerName;
        int id = 0;
        int modelNumber = 0;  // the driver's model
        bool replies = true;  // the job awaits replies to its commands
        // Tells a write that waits for a printer that does not read to give up.
        std::function<bool()> cancelled;
    };

    // The device of the application's own behind a PAPPL device; null for
    // any other device.
    static ReplyDevice* Of(pappl_device_t* device);

    ReplyDevice();
    virtual ~ReplyDevice();
    ReplyDevice(const ReplyDevice&) = delete;
    ReplyDevice& operator=(const ReplyDevice&) = delete;

    // False when the device cannot take the job (Problem() says why).
    virtual bool StartJob(const Job& job) = 0;
    // Writes every byte: the count, or -1 when the device failed or the job
    // was cancelled while the printer did not read.
    virtual ssize_t Write(const unsigned char* data, size_t size) = 0;
    // Waits up to timeoutSeconds for reply bytes: the count read, 0 when none
    // came in time, -1 when the printer is gone.
    virtual ssize_t ReadReply(unsigned char* data, size_t size, double timeoutSeconds) = 0;
    // Drops reply bytes that are already waiting.
    virtual void DiscardReplies() = 0;
    // Makes a write that waits for the printer give up.
    virtual void Cancel() = 0;
    // Ends the job on the device.
    virtual void Finish() = 0;
    // Why the device failed the job, in words for the job's message; empty
    // when it did not.
    virtual std::string Problem() const { return {}; }
};
