#pragma once
// The printer that answers: it reads the filter's command stream from a
// descriptor, decodes it as it arrives, and writes to the back channel one reply
// (8 bytes; in the framed command language a 22-byte frame) after every command
// the filter awaits a reply for when the job is bidirectional, and the 40-byte
// status block after each status query.

#include "cardsim/Decoder.h"
#include "cardsim/FaultPlan.h"
#include "cardsim/StatusScript.h"
#include "cardsim/StreamDecoder.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cardsim {

struct LiveOptions {
    bool replies = true;  // the job is bidirectional: answer the reply-awaiting commands
    StatusScript status;
    FaultPlan faults;
    int timeoutMs = -1;  // give up reading after this long in total; -1 waits for the end of the stream
    DecodeOptions decode;
    // Writes reply bytes to the back channel and tells whether all of them went
    // out; unset, replies are written to the reply descriptor directly.
    std::function<bool(const std::uint8_t*, std::size_t)> writeReply;
    // Closes the back channel (the close fault); unset, the reply descriptor is
    // closed. A printer on a network connection shuts down its sending side.
    std::function<void()> closeReplies;
    // Drops the connection (the reset fault); unset, the input is closed as
    // with stopread.
    std::function<void()> resetConnection;
    // Called after each decoded command has been answered, with its index.
    std::function<void(std::size_t)> onCommand;
    // Set from a signal handler: the printer stops reading at the next wake-up.
    const std::atomic<bool>* cancel = nullptr;
};

struct SentReply {
    std::size_t command = 0;  // index into the decoded commands
    std::string kind;         // "reply", "status", "short", "withheld", "closed", "split", "double", "late"
    std::vector<std::uint8_t> bytes;
    bool delivered = false;  // written in full to the back channel
};

class LivePrinter {
public:
    LivePrinter(Model model, LiveOptions options);

    // Serves until the input ends (or the printer stops reading, or the timeout
    // passes). The reply descriptor is made non-blocking so that a filter that
    // does not read its replies can never stall the printer. Returns false when
    // reading failed or the timeout passed.
    bool run(int inFd, int replyFd);
    // Ends decoding; called by run().
    void finish();

    const DecodeResult& result() const { return m_decoder.result(); }
    const std::vector<SentReply>& replies() const { return m_replies; }
    const std::vector<std::uint8_t>& stream() const { return m_stream; }
    bool timedOut() const { return m_timedOut; }
    bool stoppedReading() const { return m_stoppedReading; }
    // The stall fault stopped reading with the input left open.
    bool stalled() const { return m_stalled; }
    bool canceled() const { return m_canceled; }
    // The reset fault dropped the connection.
    bool connectionReset() const { return m_reset; }
    // The close fault closed the reply descriptor.
    bool replyChannelClosed() const { return m_replyFd < 0; }

    // The reply bytes for the command at index i (not a status query).
    std::vector<std::uint8_t> replyFor(const Command& cmd) const;

private:
    void answer(std::size_t index);
    void deliver(SentReply reply, std::size_t number);
    bool writeReply(const std::uint8_t* bytes, std::size_t length);
    bool waitForSenderToClose(int inFd, long long deadline);
    // Closes the input, as a printer that has stopped taking data.
    void stopReading(int inFd);

    Model m_model;
    LiveOptions m_options;
    StreamDecoder m_decoder;
    std::vector<SentReply> m_replies;
    std::vector<std::uint8_t> m_stream;
    int m_replyFd = -1;
    bool m_timedOut = false;
    bool m_stoppedReading = false;
    bool m_stalled = false;
    bool m_canceled = false;
    bool m_reset = false;
    bool m_finished = false;
};

}  // namespace cardsim
