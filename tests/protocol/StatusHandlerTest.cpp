// The status block and the wait for a ready printer, against scripted replies.

#include "ChannelRig.h"
#include "Command/CmdHandler.h"
#include "Command/StdioChannel.h"
#include "HexBytes.h"
#include "LogCapture.h"
#include "Status/ByteToUint.h"
#include "Status/StatusHandler.h"
#include "common.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using testsupport::LogCapture;

namespace {

// Length in bytes of one status query; RunCheck() divides the bytes sent by it to get the number
// of queries.
constexpr size_t kQueryLen = 16;

// The defaults describe a printer that Check() accepts at once, so a test changes just the field
// it is about.
struct Block {
    unsigned int main = 0x4D000201;
    unsigned int error = 0x45000000;
    unsigned int warning = 0x57000000;
    unsigned char buffers = 2;

    // Lays the fields out as the 40-byte reply, high byte first: main at 16, error at 24, warning
    // at 28 and the buffer count in the last byte. The shifts are 24, 16, 8 and 0, so 0x4D000201
    // becomes 4D 00 02 01.
    Bytes Encode() const
    {
        Bytes bytes(40, 0x00);
        auto put = [&bytes](int at, unsigned int value) {
            for (int i = 0; i < 4; ++i)
                bytes[static_cast<size_t>(at + i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
        };
        put(16, main);
        put(24, error);
        put(28, warning);
        bytes[39] = buffers;
        return bytes;
    }
};

Block NotReady(unsigned int main)
{
    Block b;
    b.main = main;
    return b;
}
Block WithError(unsigned int error)
{
    Block b;
    b.error = error;
    return b;
}
Block WithBuffers(unsigned char n)
{
    Block b;
    b.buffers = n;
    return b;
}
Block WithWarning(unsigned int warning)
{
    Block b;
    b.warning = warning;
    return b;
}

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mark leaves out what earlier tests logged, and a cancel left over from elsewhere
        // would end Check() before its first query.
        m_mark = m_log.Mark();
        CancelFlag::Clear();
    }
    void TearDown() override { CancelFlag::Clear(); }

    // Runs Check() against the replies the rig gives; returns its result and
    // the number of status queries sent.
    std::pair<bool, size_t> RunCheck(ChannelRig& rig, StatusHandler& status)
    {
        bool ready = false;
        {
            // The handler and its channel end with this block while status lives on in the caller,
            // so after the return the tests read just the values status has stored.
            StdioChannel handlerStdio;
            CmdHandler handler(PRINTER_VELTO, handlerStdio);
            handler.SetReplyTimeout(0.3);
            status.SetCmdHandler(&handler);
            status.SetPollInterval(1);
            ready = status.Check();
        }
        rig.Restore();
        const size_t sent = rig.Output().size();
        // A remainder would mean that something other than whole queries was sent, which the
        // division below would hide.
        EXPECT_EQ(sent % kQueryLen, 0u);
        return {ready, sent / kQueryLen};
    }

    LogCapture m_log;
    size_t m_mark = 0;
};

}  // namespace

// The last reply of every case is one that Check() accepts, so the expected number of queries
// equals the number of replies. One free buffer is not enough, while a warning alone does not hold
// the page back.
TEST_F(StatusTest, CheckPollsUntilThePrinterIsReady)
{
    struct CheckCase {
        const char* what;
        std::vector<Block> replies;
        size_t queries;
    };
    const std::vector<CheckCase> cases = {
        {"ready at once", {Block{}}, 1},
        {"busy printing", {NotReady(0x4D000101), Block{}}, 2},
        {"busy with the card", {NotReady(0x4D000A01), NotReady(0x4D000101), Block{}}, 3},
        {"error status", {WithError(0x45000001), Block{}}, 2},
        {"one buffer left, then none", {WithBuffers(1), WithBuffers(0), Block{}}, 3},
        {"a warning does not block", {WithWarning(0x57000102)}, 1},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelRig rig;
        std::vector<Bytes> answers;
        for (const Block& block : c.replies)
            answers.push_back(block.Encode());
        rig.AnswerPackets(answers);
        StatusHandler status;
        const auto [ready, queries] = RunCheck(rig, status);
        EXPECT_TRUE(ready);
        EXPECT_EQ(queries, c.queries);
        // These values come from the last block read, with error word 0x45000000 and two free
        // buffers, and not from the busy blocks before it.
        EXPECT_FALSE(status.HasError());
        EXPECT_TRUE(status.IsBufEnough());
    }
}

TEST_F(StatusTest, CheckStopsWhenAReadFails)
{
    for (bool backendGone : {false, true}) {
        SCOPED_TRACE(backendGone ? "end of the back channel" : "no reply");
        ChannelRig rig;
        // The one scripted answer says busy and so forces a second query. That one gets nothing,
        // either because the timeout runs out or because the back channel has ended.
        rig.AnswerPackets({NotReady(0x4D000101).Encode()}, /*closeAfter=*/backendGone);
        StatusHandler status;
        const auto [ready, queries] = RunCheck(rig, status);
        EXPECT_FALSE(ready);
        EXPECT_EQ(queries, 2u) << "a failed read is not retried";
        EXPECT_EQ(status.MainStatus(), 0x4D000101u) << "the last good block is kept";
    }
}

TEST_F(StatusTest, CheckStopsWhenTheJobIsCancelled)
{
    {
        SCOPED_TRACE("cancelled before");
        CancelFlag::Set();
        ChannelRig rig;
        // A ready block is on offer, so a false result can only come from the cancel flag.
        rig.Reply(Block{}.Encode());
        StatusHandler status;
        const auto [ready, queries] = RunCheck(rig, status);
        EXPECT_FALSE(ready);
        EXPECT_EQ(queries, 0u);
    }
    {
        SCOPED_TRACE("cancelled while waiting");
        // The first part leaves the flag set, and with it set this part would send no query at
        // all.
        CancelFlag::Clear();
        // The imitated printer answers each query; the job is cancelled while it answers the second.
        std::atomic<ChannelRig*> rigAddress{nullptr};  // set after the rig's reader thread starts
        size_t received = 0;
        // The callback needs the rig that is still being constructed, so it goes through a pointer
        // filled in afterwards. That is early enough, because no query is sent before RunCheck().
        ChannelRig rig(false, [&rigAddress, &received](const Bytes& packet, int) {
            const size_t before = received / kQueryLen;
            received += packet.size();
            // Packets need not match queries, so bytes are added up and a reply goes out for each
            // query completed by this packet. With two packets of 8 bytes, the first completes
            // none and the second completes query 1.
            for (size_t query = before + 1; query <= received / kQueryLen; ++query) {
                // The flag is set before the second reply goes out, so Check() finds it set once
                // it has that reply and sends no third query.
                if (query == 2)
                    CancelFlag::Set();
                rigAddress.load()->Reply(NotReady(0x4D000101).Encode());
            }
        });
        rigAddress = &rig;
        StatusHandler status;
        const auto [ready, queries] = RunCheck(rig, status);
        EXPECT_FALSE(ready);
        EXPECT_EQ(queries, 2u);
    }
}

TEST_F(StatusTest, StatusBlockFieldsAndShortReplies)
{
    Block first;
    first.main = 0x4D000A01;
    first.error = 0x45000001;
    first.warning = 0x57000000;
    first.buffers = 5;
    const Bytes shortReply = Hex("11 22 33 44 55 66 77 88 99 AA");
    // The starting values here and below are the opposite of what is expected, so a value that was
    // not stored fails the test.
    bool gotFirst = false, gotShort = true;
    StatusHandler status;
    unsigned int firstMain = 0, firstError = 0;
    bool firstHasError = false, firstHasWarning = true;
    {
        ChannelRig rig;
        rig.AnswerPackets({first.Encode(), shortReply});
        {
            StdioChannel handlerStdio;
            CmdHandler handler(PRINTER_VELTO, handlerStdio);
            handler.SetReplyTimeout(0.3);
            status.SetCmdHandler(&handler);
            gotFirst = status.GetStatus();
            // The fields are copied before the second read, which keeps the result of the good
            // block apart from what the short one leaves behind.
            firstMain = status.MainStatus();
            firstError = status.ErrorStatus();
            firstHasError = status.HasError();
            firstHasWarning = status.HasWarning();
            gotShort = status.GetStatus();
        }
        rig.Restore();
    }
    ASSERT_TRUE(gotFirst);
    EXPECT_EQ(firstMain, 0x4D000A01u);
    EXPECT_EQ(firstError, 0x45000001u);
    EXPECT_TRUE(firstHasError);
    EXPECT_FALSE(firstHasWarning);
    // A block still short at the timeout is a failed read: the last good block stays.
    EXPECT_FALSE(gotShort);
    EXPECT_EQ(status.MainStatus(), 0x4D000A01u);
    EXPECT_EQ(status.ErrorStatus(), 0x45000001u);
    EXPECT_EQ(status.RemainBuf(), 5);
    EXPECT_EQ(status.WarningStatus(), 0x57000000u);

    const std::string logged = m_log.Since(m_mark);
    // Two reads but one line: the failed read must not log the kept block a second time.
    EXPECT_EQ(LogCapture::CountDebugLines(logged, "Main status: 0x4d000a01, Remain buf: 5"), 1);
    EXPECT_EQ(LogCapture::CountDebugLines(logged, "Error status: 0x45000001, Warning: 0x57000000"), 1);
}

TEST_F(StatusTest, FreshHandlerAndIndexClamp)
{
    StatusHandler status;
    EXPECT_EQ(status.GetLen(), 40);
    EXPECT_EQ(status.MainStatus(), 0u);
    EXPECT_EQ(status.RemainBuf(), 0);
    EXPECT_FALSE(status.IsBufEnough());
    // A status that was never read counts as an error and as short of buffers, so it cannot pass
    // for a ready printer.
    EXPECT_TRUE(status.HasError());
    EXPECT_FALSE(status.GetStatus()) << "no channel attached";
    // An index outside 0 to 39 is moved to the nearest end: 45 writes byte 39 and -1 writes byte
    // 0.
    status[45] = 0x39;
    status[-1] = 0x30;
    status[20] = 0x20;
    const unsigned char* bytes = status;
    EXPECT_EQ(bytes[39], 0x39);
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[20], 0x20);
    EXPECT_EQ(status.Data(), bytes);
    // Byte 39 is where a reply carries its buffer count, yet writing 0x39 there leaves RemainBuf()
    // at 0, because the fields are not taken from the raw bytes on each call.
    EXPECT_EQ(status.RemainBuf(), 0) << "the status block changes only on a successful read";
}

// The first byte is the highest. Three bytes give 0x123456, a length above four reads just the
// first four, and zero or a negative length gives 0.
TEST(ByteToUint, BigEndianUpToFourBytes)
{
    const unsigned char bytes[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    struct Case {
        int len;
        unsigned int value;
    };
    for (const Case& c : {Case{4, 0x12345678u}, Case{2, 0x1234u}, Case{1, 0x12u}, Case{3, 0x123456u},
                          Case{6, 0x12345678u}, Case{0, 0u}, Case{-1, 0u}}) {
        EXPECT_EQ(ByteToUint(bytes, c.len), c.value) << c.len;
    }
    // Bytes with the top bit set would show a sign extension while the value is put together.
    const unsigned char high[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(ByteToUint(high, 4), 0xFFFFFFFEu);
}
