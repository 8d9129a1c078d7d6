// The command channel as it runs under CUPS: commands on standard output,
// replies on descriptor 3.

#include "ChannelRig.h"
#include "Command/CmdHandler.h"
#include "Command/StdioChannel.h"
#include "Command/TovinMarlo.h"
#include "HexBytes.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

using testsupport::LogCapture;

namespace {

// Runs CmdHandler operations with the process's own descriptors swapped out by a ChannelRig, then
// checks what went out, what was read back and what was logged. A typical test starts a rig,
// builds a StdioChannel and a CmdHandler on it in an inner scope, keeps the results in locals,
// calls Restore() and asserts afterwards. Result flags mostly start at the opposite of the
// expected value, so a call that was skipped shows up as a failure. The log is shared by the whole
// test, so positions taken with Mark() decide which lines a check sees.
const unsigned char kPanel[3] = {0x0A, 0xFF, 0x00};

// Renders the pointer with the %p of the running C library, so an expected message holds the
// address in the same spelling as the logged one. Text beyond 511 characters is cut off, so a
// longer expected message could no longer match.
std::string Format(const char* fmt, const void* pointer)
{
    char text[512];
    snprintf(text, sizeof(text), fmt, pointer);
    return text;
}

// Gives each test its own log capture and a starting position. Logged() and Lines() look at the
// text since SetUp(); a test that loops over cases takes its own mark per case, because m_mark
// would also count the lines of earlier cases.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { m_mark = m_log.Mark(); }
    std::string Logged() const { return m_log.Since(m_mark); }
    int Lines(const std::string& message) const { return LogCapture::CountDebugLines(Logged(), message); }

    LogCapture m_log;
    size_t m_mark = 0;
};

// One operation and its expected traces. run returns true when the operation behaved as the case
// wants, so cases that expect a refusal negate the result. bytes is in Hex() notation, where 00*14
// stands for fourteen zero bytes and an empty string means that nothing is written. Each entry of
// messages must be logged exactly once.
struct OperationCase {
    const char* what;
    std::function<bool(CmdHandler&)> run;
    const char* bytes;
    std::vector<std::string> messages;
};

// The unframed commands here carry their length, little endian, in bytes 4 to 7 without the 8
// header bytes. The colour area is 32 bytes long and says 0x18 = 24; the panel case adds its 3
// data bytes to the same 24 and says 0x1B = 27. The rw commands that start with 1B have no length
// field and end in 0D. The two image cases send 3 and 2 data bytes behind the same 32 3B, so that
// digit is not a byte count.
std::vector<OperationCase> OperationCases()
{
    // The run of blanks before colorData in the panel message is part of the logged text and has
    // to stay. The address there is that of kPanel itself, so the case must pass this very array
    // to wColor and not a copy.
    return {
        {"colour area",
         [](CmdHandler& h) { return h.wSetYMC(1, 2, 640, 1012, DPI_300X600); },
         "1B 43 00 00 18 00 00 00 01 00 02 00 80 02 F4 03 00 02 00*14",
         {"Send set ymc command, x:1, y:2, width:640, height:1012, mode:2"}},
        {"black area",
         [](CmdHandler& h) { return h.wSetK(0, 0, 1016, 648, DPI_300X1200); },
         "1B 4D 00 00 18 00 00 00 00 00 00 00 F8 03 88 02 00 04 00*14",
         {"Send set k command, x:0, y:0, width:1016, height:648, mode:4"}},
        {"overlay area",
         [](CmdHandler& h) { return h.wSetO(0, 0, 1016, 648, DPI_300X300); },
         "1B 4B 00 00 18 00 00 00 00 00 00 00 F8 03 88 02 00 01 00*14",
         {"Send set O command, x:0, y:0, width:1016, height:648, mode:1"}},
        {"panel",
         [](CmdHandler& h) { return h.wColor("Cyan", 3, 1, 7, RBN_YMCKO, kPanel, 3, PRINT_TYPE_0, PRINT_SIDE_TYPE_0); },
         "1B 44 00 00 1B 00 00 00 43 79 61 6E 00 00 00 00 FF 03 00 01 00 04 00 07 00 00*7 0A FF 00",
         {Format("Send Cyan color command, width:3, height:1, top:7, rbnType:4,             colorData:%p, "
                 "sizeofData:3, printType:0, sideType:0",
                 kPanel)}},
        {"reverse",
         [](CmdHandler& h) { return h.wReverseCard(); },
         "1B 52 00 00 08 00 00 00 00*8",
         {"Send reverse card command"}},
        {"out", [](CmdHandler& h) { return h.wOutCard(); }, "1B 45 00 00 08 00 00 00 00*8", {"Send out card command"}},
        {"transfer",
         [](CmdHandler& h) { return h.wTransfer(); },
         "1B 54 00 00 08 00 00 00 00*8",
         {"Send transfer card command"}},
        {"card type",
         [](CmdHandler& h) { return h.wCardType(CARD_TYPE_0, 1); },
         "1B 80 00 00 08 00 00 00 00 00 00 00 00 01 00 00",
         {"Send card type command, type:0, mode:1"}},
        {"rw card type",
         [](CmdHandler& h) { return h.wRWCardType(RW_CARD_MBLUE); },
         "1B 50 72 77 3B 6D 62 6C 75 65 00 00 00 00 00 0D",
         {"Send RW card type command"}},
        {"rw card type without a name",
         [](CmdHandler& h) { return !h.wRWCardType(rw_card_type_e{9}); },
         "",
         {"Send RW card type command"}},
        {"rw input",
         [](CmdHandler& h) { return h.wRWCardInput(RW_INPUT_1); },
         "1B 50 6D 69 3B 4D 0D",
         {"Send RW card input command"}},
        {"rw output",
         [](CmdHandler& h) { return h.wRWCardOutput(RW_OUTPUT_0); },
         "1B 50 6D 65 3B 61 0D",
         {"Send RW card output command"}},
        {"rw print temperature",
         [](CmdHandler& h) { return h.wRWPrintTemperature(5); },
         "1B 50 6C 3B 6B 3B 3D 3B 35 0D",
         {"Send RW print temperature command"}},
        {"rw contrast",
         [](CmdHandler& h) { return h.wRWContrast(12); },
         "1B 50 63 3B 6B 3B 3D 3B 31 32 0D",
         {"Send RW Contrast command"}},
        {"rw speed",
         [](CmdHandler& h) { return h.wRWPrintSpeed(15); },
         "1B 50 73 3B 6B 3B 3D 3B 31 35 0D",
         {"Send RW print speed command"}},
        {"rw erasing temperature",
         [](CmdHandler& h) { return h.wRWErasingTemperature(0); },
         "1B 50 63 3B 65 3B 3D 3B 30 0D",
         {"Send RW erasing temperature command"}},
        {"rw serial start",
         [](CmdHandler& h) { return h.wRWSerialStart(); },
         "1B 53 73 0D",
         {"Send RW serial start command"}},
        {"rw card surface",
         [](CmdHandler& h) { return h.wRWSetCardSurface(); },
         "1B 53 72 0D",
         {"Send RW set card surface command"}},
        {"rw card out", [](CmdHandler& h) { return h.wRWCardOut(); }, "1B 53 65 0D", {"Send RW card out command"}},
        {"rw enter",
         [](CmdHandler& h) { return h.wRWEnter(); },
         "1C 77 81 00 08 00 00 00 03 00*7",
         {"Send RW enter command"}},
        {"rw leave",
         [](CmdHandler& h) { return h.wRWLeave(); },
         "1C 77 81 00 08 00 00 00 02 00*7",
         {"Send RW leave command"}},
        {"rw image",
         [](CmdHandler& h) { return h.wRWImageData(kPanel, 3); },
         "1B 44 62 3B 6B 3B 32 3B 0A FF 00 0D",
         {"Send RW image data command"}},
        {"rw erase image",
         [](CmdHandler& h) { return h.wRWEraseImageData(kPanel, 2); },
         "1B 44 62 3B 6F 3B 32 3B 0A FF 0D",
         {"Send RW erase image data command"}},
        {"status",
         [](CmdHandler& h) {
             // The call gets no buffer and has to return false, yet the 16 query bytes are still
             // expected on the output. The card type without a name differs: it also returns
             // false, but writes nothing while its message is still logged.
             unsigned long n = 40;
             return !h.GetStatus(nullptr, n);
         },
         "1C 41 50 00 08 00 00 00 00*8",
         {"Get status"}},
    };
}

}  // namespace

// Runs each case with a rig, a channel and a handler of its own, so no bytes or log lines carry
// over from one operation to the next.
TEST_F(ChannelTest, OperationsWriteTheirBytesAndLogTheirMessage)
{
    for (const OperationCase& c : OperationCases()) {
        SCOPED_TRACE(c.what);
        // Taken before the handler exists, so the lines logged by its constructor fall into the
        // range too. The check therefore counts one message at a time and does not compare the
        // whole log.
        const size_t mark = m_log.Mark();
        bool ok = false;
        ChannelRig rig;
        {
            // The channel is declared before the handler that refers to it, so the handler is
            // destroyed first. Both are gone before Restore(), which means anything written during
            // their destruction still lands in the rig.
            StdioChannel handlerStdio;
            CmdHandler handler(PRINTER_VELTO, handlerStdio);
            ok = c.run(handler);
        }
        rig.Restore();
        EXPECT_TRUE(ok);
        EXPECT_EQ(rig.Output(), Hex(c.bytes));
        const std::string logged = m_log.Since(mark);
        for (const std::string& message : c.messages)
            EXPECT_EQ(LogCapture::CountDebugLines(logged, message), 1) << message << "\n" << logged;
    }
}

// Covers an unframed and a framed printer. The same feed command is 16 bytes long unframed and 28
// framed, which is a 20-byte frame header plus 8 payload bytes, and the logged length has to agree
// with the bytes that went out.
TEST_F(ChannelTest, FeedCardLogsTheCommandSetAndTheLength)
{
    for (printer_e printer : {PRINTER_BRIMO, PRINTER_NIMSA}) {
        const size_t mark = m_log.Mark();
        ChannelRig rig;
        {
            StdioChannel handlerStdio;
            CmdHandler handler(printer, handlerStdio);
            EXPECT_TRUE(handler.wFeedCard(SEND_CARD_TYPE_0));
        }
        rig.Restore();
        const std::string logged = m_log.Since(mark);
        // The address differs from run to run, so it is captured from the line logged at
        // construction and then required in the feed card line. This ties both lines to the same
        // object.
        const std::string address = "([0-9a-f]+)";
        std::smatch created;
        // The match results point into logged, so that string has to stay alive and unchanged
        // until created[1] has been used. A failed match must end the test here, since the next
        // pattern is built from the captured text.
        ASSERT_TRUE(std::regex_search(logged, created, std::regex(" LOG_DEBUG CmdHandler, " + address + " ")));
        EXPECT_TRUE(std::regex_search(
            logged, std::regex(" LOG_DEBUG Send feed card command, card type:0, " + created[1].str() + " ")));
        const bool framed = printer == PRINTER_NIMSA;
        EXPECT_EQ(LogCapture::CountDebugLines(logged, framed ? "Send feed card command, len:28"
                                                             : "Send feed card command, len:16"),
                  1);
        EXPECT_EQ(rig.Output().size(), framed ? 28u : 16u);
    }
}

// Shows how a long block is cut up: 10000 bytes leave as 4096 + 4096 + 1808. The panel's 32-byte
// header is a write of its own, followed by 5000 = 4096 + 904 bytes. Sending zero bytes succeeds
// and adds no packet between them.
TEST_F(ChannelTest, DataGoesOutInChunksOf4096)
{
    std::vector<unsigned char> data(10000);
    // The running value is an int that is narrowed on each store, so the bytes count 0 to 255 and
    // start again.
    std::iota(data.begin(), data.end(), 0);
    std::vector<unsigned char> panel(5000, 0x5A);
    bool sentBig = false, sentNothing = false, sentPanel = false;
    // Without buffering each write becomes a packet of its own. With a buffered stream the small
    // header could be merged with panel data and the sizes would no longer show the chunks.
    ChannelRig rig(/*unbufferedOutput=*/true);
    {
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_VELTO, handlerStdio);
        sentBig = handler.sendData(data.data(), data.size());
        sentNothing = handler.sendData(data.data(), 0);
        sentPanel =
            handler.wColor("Black", 1000, 5, 0, RBN_YMCKO, panel.data(), panel.size(), PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
    }
    rig.Restore();
    EXPECT_TRUE(sentBig);
    EXPECT_TRUE(sentNothing);
    EXPECT_TRUE(sentPanel);
    std::vector<size_t> sizes;
    for (const Bytes& packet : rig.Packets())
        sizes.push_back(packet.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{4096, 4096, 1808, 32, 4096, 904}));
    const Bytes out = rig.Output();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // The panel was the last thing sent, so it is compared from the end of the output, which skips
    // the first block and the 32-byte header without computing their offsets.
    EXPECT_TRUE(std::equal(panel.begin(), panel.end(), out.end() - static_cast<long>(panel.size())));
}

namespace {

// Sums the first 16 frame bytes, which include the sequence number but not the checksum fields
// behind them. The int start value keeps the sum from wrapping at 8 bits. For an unnumbered status
// frame this gives 0x034B, and with number 5 it gives 0x0350.
int HeaderChecksum(const Bytes& frame)
{
    return std::accumulate(frame.begin(), frame.begin() + 16, 0) & 0xFFFF;
}

// Builds a fresh 20-byte status query whose sequence number is still 0. The handler writes the
// number into the caller's buffer, so a new frame per send shows clearly what was patched.
Bytes StatusFrame()
{
    return BytesOf(TovinMarlo().MakeGetStatus());
}

}  // namespace

// Each command handler numbers its frames from 0, whatever other handlers of
// the process send, and a handler told to go on from another continues there.
TEST_F(ChannelTest, FramesCarryTheirHandlersSequenceNumber)
{
    std::vector<Bytes> firstFrames;
    std::vector<Bytes> secondFrames;
    Bytes numberFive;
    Bytes continued;
    ChannelRig rig;
    {
        StdioChannel firstStdio;
        CmdHandler first(PRINTER_NIMSA, firstStdio);
        StdioChannel secondStdio;
        CmdHandler second(PRINTER_NIMSA, secondStdio);
        // Past the wrap, alternating between the two handlers.
        for (int i = 0; i < 600; ++i) {
            // A local copy that sendData changes in place. It is stored after the call, so the
            // vectors hold the patched frames and not the ones that were built.
            Bytes frame = StatusFrame();
            // Odd rounds go to the first handler and even rounds to the second, 300 frames each. A
            // counter shared between them would give each handler numbers that rise by two.
            ASSERT_TRUE((i % 2 ? first : second).sendData(frame.data(), frame.size()));
            (i % 2 ? firstFrames : secondFrames).push_back(frame);
        }
        StdioChannel thirdStdio;
        CmdHandler third(PRINTER_NIMSA, thirdStdio);
        // Six sends use the numbers 0 to 5. The variable is overwritten each time, so the frame
        // numbered 5 is the one that remains.
        for (int i = 0; i < 6; ++i) {
            numberFive = StatusFrame();
            third.sendData(numberFive.data(), numberFive.size());
        }
        // Uses the same channel as the handler before it. Without the handover it would start
        // again at 0; with it, the next frame gets number 6.
        CmdHandler copy(PRINTER_NIMSA, thirdStdio);
        copy.ContinueFrameSequence(third.NextFrameSequence());
        continued = StatusFrame();
        copy.sendData(continued.data(), continued.size());
    }
    rig.Restore();
    EXPECT_EQ(numberFive, Hex("FE DC BA 98 1C 01 02 00 05 00 00 00 00 00 00 00 50 03 00 00"));
    EXPECT_EQ(continued[8], 6);
    for (const std::vector<Bytes>* frames : {&firstFrames, &secondFrames}) {
        for (size_t i = 0; i < frames->size(); ++i) {
            const Bytes& frame = (*frames)[i];
            // The number is a single byte that wraps after 255, so the last of the 300 frames,
            // with index 299, carries 43.
            ASSERT_EQ(frame[8], i % 256) << "frame " << i;
            // Bytes 16 and 17 hold the header checksum, low byte first. The sequence number is
            // inside the summed range, so the checksum has to be recomputed whenever the number
            // changes.
            ASSERT_EQ(frame[16] | frame[17] << 8, HeaderChecksum(frame)) << "frame " << i;
        }
    }
    // What went out is what the buffers were patched to.
    const Bytes out = rig.Output();
    // Guards the iterator arithmetic below, which would reach before the start of a shorter
    // output.
    ASSERT_GE(out.size(), 20u);
    EXPECT_EQ(Bytes(out.end() - 20, out.end()), continued);
}

// Sends a frame through a handler for another printer, then a panel and a frame through a NIMSA
// handler. The first frame has to pass unchanged, the panel header and the last frame get numbers,
// and the panel data stays as it was.
TEST_F(ChannelTest, OnlyNimsaFramesArePatched)
{
    Bytes frame = StatusFrame();
    // Kept because sendData may write into the buffer it is given; comparing the frame with itself
    // afterwards would prove nothing.
    const Bytes original = frame;
    // Panel bytes that happen to begin like a frame are data, not a frame.
    Bytes panel = Hex("FE DC BA 98 1B 02 00 00 00 00 00 00 08 00 00 00 00 00 00 00 11 22");
    const Bytes panelCopy = panel;
    Bytes after = StatusFrame();
    Bytes header;
    ChannelRig rig;
    {
        StdioChannel veltoStdio;
        CmdHandler velto(PRINTER_VELTO, veltoStdio);
        EXPECT_TRUE(velto.sendData(frame.data(), frame.size()));
        StdioChannel nimsaStdio;
        CmdHandler nimsa(PRINTER_NIMSA, nimsaStdio);
        EXPECT_TRUE(
            nimsa.wColor("Cyan", 22, 1, 0, RBN_YMCKO, panel.data(), panel.size(), PRINT_TYPE_0, PRINT_SIDE_TYPE_0));
        EXPECT_TRUE(nimsa.sendData(after.data(), after.size()));
    }
    rig.Restore();
    EXPECT_EQ(frame, original);
    EXPECT_EQ(panel, panelCopy);
    const Bytes out = rig.Output();
    // The expected output is a 20-byte frame, a 44-byte panel header, 22 panel bytes and another
    // 20-byte frame, 106 bytes in all. The offsets 20 and 64 used below follow from this order.
    ASSERT_EQ(out.size(), 20u + 44u + panel.size() + 20u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), original);
    const Bytes sentHeader(out.begin() + 20, out.begin() + 64);
    EXPECT_EQ(Bytes(out.begin() + 64, out.begin() + 64 + static_cast<long>(panel.size())), panelCopy);
    // The difference to the header's number is what counts. Had the look-alike panel bytes been
    // taken for a frame, they would have used up a number and the gap would be 2.
    EXPECT_EQ(after[8], (sentHeader[8] + 1) % 256) << "the panel bytes took no sequence number";
}

// Runs each wr operation with and without waiting for its reply and tells from the bytes left in
// the pipe how much was read.
TEST_F(ChannelTest, AReplyIsReadOnlyWhenAskedForAndAfterASuccessfulSend)
{
    // The bool handed to run is the operation's own flag for awaiting the reply. Its position in
    // the argument list differs between operations, which is why each case wraps its call.
    struct ReplyCase {
        const char* what;
        printer_e printer;
        std::function<bool(CmdHandler&, bool)> run;
    };
    const std::vector<ReplyCase> cases = {
        {"feed", PRINTER_VELTO, [](CmdHandler& h, bool r) { return h.wrFeedCard(r, SEND_CARD_TYPE_0); }},
        {"colour area", PRINTER_PELLOR, [](CmdHandler& h, bool r) { return h.wrSetYMC(0, 0, 1, 1, DPI_300X300, r); }},
        {"black area", PRINTER_SARVO, [](CmdHandler& h, bool r) { return h.wrSetK(0, 0, 1, 1, DPI_300X300, r); }},
        {"overlay area", PRINTER_QUESSA, [](CmdHandler& h, bool r) { return h.wrSetO(0, 0, 1, 1, DPI_300X300, r); }},
        {"panel", PRINTER_BRIMO,
         [](CmdHandler& h, bool r) {
             return h.wrColor("Yellow", 3, 1, 0, RBN_YMCKO, kPanel, 3, r, PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
         }},
        {"reverse", PRINTER_VELTO, [](CmdHandler& h, bool r) { return h.wrReverseCard(r); }},
        {"out", PRINTER_VELTO, [](CmdHandler& h, bool r) { return h.wrOutCard(r); }},
        {"transfer", PRINTER_VELTO, [](CmdHandler& h, bool r) { return h.wrTransfer(r); }},
        {"card type", PRINTER_VELTO, [](CmdHandler& h, bool r) { return h.wrCardType(CARD_TYPE_0, 0, r); }},
        {"rw enter", PRINTER_VELTORW, [](CmdHandler& h, bool r) { return h.wrRWEnter(r); }},
        {"rw leave", PRINTER_VELTORW, [](CmdHandler& h, bool r) { return h.wrRWLeave(r); }},
        {"nimsa feed", PRINTER_NIMSA, [](CmdHandler& h, bool r) { return h.wrFeedCard(r, SEND_CARD_TYPE_0); }},
        {"nimsa panel", PRINTER_NIMSA,
         [](CmdHandler& h, bool r) {
             return h.wrColor("Cyan", 3, 1, 0, RBN_YMCKO, kPanel, 3, r, PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
         }},
        {"nimsa area", PRINTER_NIMSA, [](CmdHandler& h, bool r) { return h.wrSetK(0, 0, 1, 1, DPI_300X300, r); }},
    };
    // Longer than either reply size, so the rest shows exactly how much was taken: 30 - 8 = 22
    // bytes stay for the unframed printers and 30 - 22 = 8 for NIMSA.
    const Bytes reply(30, 0x06);
    for (const ReplyCase& c : cases) {
        for (bool wanted : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (wanted ? " with reply" : " without reply"));
            bool ok = false;
            size_t left = 0;
            ChannelRig rig;
            // An awaited reply comes once the command is out; bytes waiting
            // before it would be dropped as stale. Without a wait nothing is read.
            if (wanted)
                rig.AnswerPackets({reply});
            else
                rig.Reply(reply);
            {
                StdioChannel handlerStdio;
                CmdHandler handler(c.printer, handlerStdio);
                // An upper bound for the wait. The answer is written by the rig's reader thread
                // once it has the packet, so a passing case does not normally use up this time.
                handler.SetReplyTimeout(2.0);
                ok = c.run(handler, wanted);
                // Has to be read before Restore() puts the original descriptors back.
                left = rig.PendingReplyBytes();
            }
            rig.Restore();
            EXPECT_TRUE(ok);
            const size_t read = c.printer == PRINTER_NIMSA ? 22 : 8;
            EXPECT_EQ(left, wanted ? reply.size() - read : reply.size());
            EXPECT_FALSE(rig.Output().empty());
        }
    }
}

// Covers two ways a send can fail: arguments that leave nothing to write, and an output whose
// reader has gone. In neither case may the handler go on to wait for a reply.
TEST_F(ChannelTest, NoReplyIsReadAfterAFailedSend)
{
    bool nullName = true, nullData = true, nullBlock = true, closedOutput = true;
    size_t left = 0;
    ChannelRig rig;
    rig.Reply(Bytes(30, 0x06));
    {
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_VELTO, handlerStdio);
        nullName = handler.wrColor(nullptr, 3, 1, 0, RBN_YMCKO, kPanel, 3, true, PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
        nullData = handler.wrColor("Black", 3, 1, 0, RBN_YMCKO, nullptr, 3, true, PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
        nullBlock = handler.wRWImageData(nullptr, 3);
        // Measured before the last command on purpose. The three refused calls must leave the 30
        // bytes alone, while a command that is really sent may drop waiting bytes as stale.
        left = rig.PendingReplyBytes();
        rig.CloseOutputReader();
        closedOutput = handler.wrOutCard(true);
    }
    rig.Restore();
    EXPECT_FALSE(nullName);
    EXPECT_FALSE(nullData);
    EXPECT_FALSE(nullBlock);
    EXPECT_FALSE(closedOutput);
    EXPECT_EQ(left, 30u) << "a command that writes nothing touches no reply";
    EXPECT_EQ(rig.Output(), Bytes()) << "a panel or data block without name or data writes nothing";
    // This line is logged when the wait finds something to read, so its absence shows that the
    // failed eject did not get as far as reading.
    EXPECT_EQ(Lines("data is available, code is 1!"), 0);
}

// With the output reader gone from the start, each operation has to return false and stop at its
// first failed write.
TEST_F(ChannelTest, AGoneBackendFailsTheCommandThatWasWritten)
{
    // Large enough to need two chunks after the header, so a handler that carried on after the
    // failed header would log more than one failure.
    std::vector<unsigned char> panel(5000, 0x33);
    bool out = true, color = true, rwImage = true;
    ChannelRig rig;
    rig.CloseOutputReader();
    {
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_BRIMO, handlerStdio);
        out = handler.wOutCard();
        color =
            handler.wColor("Black", 1000, 5, 0, RBN_YMCKO, panel.data(), panel.size(), PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
        rwImage = handler.wRWImageData(panel.data(), 100);
    }
    rig.Restore();
    EXPECT_FALSE(out);
    EXPECT_FALSE(color);
    EXPECT_FALSE(rwImage);
    // One failed write per operation: after a failed header (or lead-in) nothing more is written.
    const std::string logged = Logged();
    size_t failures = 0;
    // Counts each occurrence of the word and not the lines. Moving on by one character is enough
    // to get past the match just found.
    for (size_t at = logged.find(" failed"); at != std::string::npos; at = logged.find(" failed", at + 1))
        ++failures;
    EXPECT_EQ(failures, 3u) << logged;
}

// The back channel stays open but silent, so the wait has to end through its timeout. Input is
// pending on descriptor 0 meanwhile, and a wait that also watched that descriptor would report
// data.
TEST_F(ChannelTest, AReplyThatNeverComesTimesOut)
{
    bool ok = true;
    ChannelRig rig;
    rig.GiveStdinInput();  // raster data pending upstream must not count as a reply
    {
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_VELTO, handlerStdio);
        handler.SetReplyTimeout(0.2);
        ok = handler.wrOutCard(true);
    }
    rig.Restore();
    EXPECT_FALSE(ok);
    EXPECT_EQ(Lines("Select time out!"), 1);
    EXPECT_EQ(Logged().find("data is available"), std::string::npos);
    EXPECT_EQ(rig.Output(), Hex("1B 45 00 00 08 00 00 00 00*8")) << "the command went out before the wait";
}

// At end of file a pipe counts as readable, so the wait ends at once and reports data; the read
// that follows then gets nothing and fails the command. Hence both log lines are expected, and no
// timeout.
TEST_F(ChannelTest, EndOfTheBackChannelIsAFailedReply)
{
    bool ok = true;
    ChannelRig rig;
    rig.CloseBackChannel();
    {
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_VELTO, handlerStdio);
        ok = handler.wrTransfer(true);
    }
    rig.Restore();
    EXPECT_FALSE(ok);
    EXPECT_EQ(Lines("data is available, code is 1!"), 1);
    EXPECT_EQ(Lines("Receive data failed (cupsBackChannelRead failed)"), 1);
}

// On entry len is the room the caller offers and on success the number of bytes stored. The answer
// has 45 bytes, of which 40 may be taken.
TEST_F(ChannelTest, GetStatusReadsUpToTheBufferSize)
{
    Bytes block(40);
    std::iota(block.begin(), block.end(), 1);
    unsigned char data[64] = {};
    unsigned long len = 40;
    bool ok = false;
    ChannelRig rig;
    Bytes answer = block;
    // Five extra bytes with a value that does not occur in the block. If the handler read past the
    // offered length, data[40] would no longer be 0.
    answer.insert(answer.end(), 5, 0xEE);
    rig.AnswerPackets({answer});
    {
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_NIMSA, handlerStdio);
        ok = handler.GetStatus(data, len);
    }
    rig.Restore();
    ASSERT_TRUE(ok);
    EXPECT_EQ(len, 40u);
    EXPECT_EQ(Bytes(data, data + 40), block);
    EXPECT_EQ(data[40], 0);
    const Bytes out = rig.Output();
    ASSERT_EQ(out.size(), 20u);
    // Compares the fixed start of the frame and leaves out the later bytes, which hold the
    // sequence number and the checksums.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Hex("FE DC BA 98 1C 01 02 00"));
}

// A reply is read until its full length is in, whatever pieces it comes in;
// bytes already waiting before the command goes out are dropped as stale; a
// reply still short when the timeout passes fails like a missing one.
TEST_F(ChannelTest, RepliesInPiecesStaleBytesAndShortReplies)
{
    Bytes block(40);
    std::iota(block.begin(), block.end(), 1);
    const Bytes ack = Hex("06 45 00 00 00 00 00 00");
    struct PieceCase {
        const char* what;
        bool status;                // the status query, else the eject with its reply awaited
        Bytes stale;                // waiting on the back channel before the command
        std::vector<Bytes> pieces;  // the answer, written 100 ms apart
        bool ok;
        int reads;      // "data is available" lines
        int discarded;  // "Discarded N stale reply bytes" with this N, 0 for none
    };
    // reads equals the number of pieces, because the pauses let each piece be consumed before the
    // next arrives: 38 + 1 + 1 bytes give three reads. Stale bytes do not count as a read; they
    // appear only in discarded, as 8 for an old reply and 40 for an old status block. The short
    // cases stop at 5 of 8 and 39 of 40 bytes, so one read is followed by the timeout.
    const PieceCase cases[] = {
        {"status block in two pieces",
         true,
         {},
         {Bytes(block.begin(), block.begin() + 17), Bytes(block.begin() + 17, block.end())},
         true,
         2,
         0},
        {"status block byte by byte at the end",
         true,
         {},
         {Bytes(block.begin(), block.begin() + 38), Bytes(1, block[38]), Bytes(1, block[39])},
         true,
         3,
         0},
        {"reply in two pieces",
         false,
         {},
         {Bytes(ack.begin(), ack.begin() + 3), Bytes(ack.begin() + 3, ack.end())},
         true,
         2,
         0},
        {"doubled earlier reply before the status", true, ack, {block}, true, 1, 8},
        {"doubled earlier status before a command", false, block, {ack}, true, 1, 40},
        {"short reply", false, {}, {Bytes(ack.begin(), ack.begin() + 5)}, false, 1, 0},
        {"short status block", true, {}, {Bytes(block.begin(), block.begin() + 39)}, false, 1, 0},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = m_log.Mark();
        // The hook needs the rig's address, but it is passed to the constructor before that
        // address can be stored. The pointer is declared before the rig so that it outlives the
        // reader thread using it, and it is atomic because that thread loads it.
        std::atomic<ChannelRig*> rigAddress{nullptr};  // set after the rig's reader thread starts
        // Answers the first packet and ignores later ones, so a command that left in several
        // packets would not be answered twice.
        ChannelRig rig(false, [&rigAddress, &c](const Bytes&, int index) {
            if (index != 0)
                return;
            for (size_t i = 0; i < c.pieces.size(); ++i) {
                // No pause before the first piece. At most two pauses occur in a case, 200 ms
                // together, which stays below the 0.5 second reply timeout.
                if (i > 0)
                    usleep(100000);
                rigAddress.load()->Reply(c.pieces[i]);
            }
        });
        // Has to happen before a command is sent. The hook runs when a packet arrives, and none
        // can arrive before the handler below writes one.
        rigAddress = &rig;
        // Written before the handler exists, so these bytes are certain to be waiting when the
        // command goes out.
        if (!c.stale.empty())
            rig.Reply(c.stale);
        unsigned char data[64] = {};
        unsigned long len = 40;
        bool ok = false;
        {
            StdioChannel handlerStdio;
            CmdHandler handler(PRINTER_VELTO, handlerStdio);
            handler.SetReplyTimeout(0.5);
            ok = c.status ? handler.GetStatus(data, len) : handler.wrOutCard(true);
        }
        rig.Restore();
        const std::string logged = m_log.Since(mark);
        EXPECT_EQ(ok, c.ok);
        if (c.status && c.ok) {
            EXPECT_EQ(len, 40u);
            EXPECT_EQ(Bytes(data, data + 40), block);
        }
        EXPECT_EQ(LogCapture::CountDebugLines(logged, "data is available, code is 1!"), c.reads);
        // A short reply ends in the same timeout message as a missing one, although one read was
        // logged before it.
        EXPECT_EQ(LogCapture::CountDebugLines(logged, "Select time out!"), c.ok ? 0 : 1);
        // For a case with nothing to drop this looks for a line about 0 bytes, which must not be
        // logged either.
        EXPECT_EQ(
            LogCapture::CountDebugLines(logged, "Discarded " + std::to_string(c.discarded) + " stale reply bytes"),
            c.discarded > 0 ? 1 : 0);
    }
}

// Uses three rigs one after the other, each in its own scope, since they take over the same
// descriptors. The destructors put these back, and the checks wait until the last rig is gone.
TEST_F(ChannelTest, FailedWritesAndWaitsLogTheirExactMessage)
{
    bool unbufferedWrite = true, bufferedWrite = true, waitOnClosedChannel = true;
    {
        // Without a buffer the write itself reaches the closed socket, so the failure is reported
        // by the send, with 0 of 16 bytes written.
        ChannelRig rig(/*unbufferedOutput=*/true);
        rig.CloseOutputReader();
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_VELTO, handlerStdio);
        unbufferedWrite = handler.wOutCard();
    }
    {
        // The 16 bytes fit into the stream's buffer, so the write seems to succeed and the error
        // comes up at the flush. Errno 32 is EPIPE on Linux.
        ChannelRig rig;
        rig.CloseOutputReader();
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_VELTO, handlerStdio);
        bufferedWrite = handler.wOutCard();
    }
    {
        ChannelRig rig;
        close(3);  // no back channel at all: the wait itself fails
        StdioChannel handlerStdio;
        CmdHandler handler(PRINTER_VELTO, handlerStdio);
        waitOnClosedChannel = handler.wrOutCard(true);
    }
    EXPECT_FALSE(unbufferedWrite);
    EXPECT_FALSE(bufferedWrite);
    EXPECT_FALSE(waitOnClosedChannel);
    // The closing parenthesis without a partner is part of the logged message and has to stay in
    // the expected text.
    EXPECT_EQ(Lines("Send data failed, write: 16, written: 0)"), 1) << Logged();
    EXPECT_EQ(Lines("Flush data failed, errno: 32"), 1) << Logged();
    EXPECT_EQ(Lines("Fail to select!"), 1) << Logged();
}
