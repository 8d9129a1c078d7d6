#pragma once
// Puts the test process where the filter runs: standard output goes to a
// packet socket (one packet per write, so chunking is visible) read by a
// thread, descriptor 3 is the read end of a back-channel pipe the test writes
// replies into, and descriptor 0 can be given pending input. Everything is put
// back by Restore() (or the destructor); assert only after Restore().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

class ChannelRig {
public:
    // Called on the reader thread for each packet the filter writes (index from 0).
    using PacketHook = std::function<void(const Bytes& packet, int index)>;

    explicit ChannelRig(bool unbufferedOutput = false, PacketHook hook = nullptr);
    ~ChannelRig();
    ChannelRig(const ChannelRig&) = delete;
    ChannelRig& operator=(const ChannelRig&) = delete;

    void Reply(const Bytes& bytes);
    // Answers the n-th packet the filter writes (counted from the rig's start)
    // with answers[n], as a printer answers a command once it has it; an empty
    // answer writes nothing. With closeAfter the back channel is closed after
    // the last answer.
    void AnswerPackets(std::vector<Bytes> answers, bool closeAfter = false);
    void CloseBackChannel();   // the backend has gone: EOF on descriptor 3
    void CloseOutputReader();  // the backend has gone: writes fail with EPIPE
    void GiveStdinInput();     // raster bytes pending on descriptor 0
    size_t PendingReplyBytes() const;

    void Restore();
    std::vector<Bytes> Packets();
    Bytes Output();

private:
    void ReadOutput();
    void Answer(int index);

    int m_savedOut = -1;
    int m_savedBack = -1;
    int m_savedIn = -1;
    bool m_stdinReplaced = false;
    bool m_wasTty = false;
    int m_outReader = -1;
    int m_backWriter = -1;
    int m_backReader = -1;
    int m_stdinWriter = -1;
    bool m_restored = false;
    PacketHook m_hook;
    std::vector<Bytes> m_answers;
    bool m_closeAfterAnswers = false;
    std::mutex m_lock;
    std::vector<Bytes> m_packets;
    std::thread m_reader;
};
