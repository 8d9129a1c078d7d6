/*
 * Runs a LivePrinter over two pipes and checks the bytes it sends back and the kinds of reply it
 * records. serve() does the plumbing: a thread feeds the command stream in while the printer runs
 * on the calling thread, and the back channel is drained after the printer has returned. The tests
 * vary LiveOptions, whose status script shapes the 40-byte status blocks and whose fault plan
 * disturbs chosen replies. On Velto a status request brings 40 bytes and the other commands of the
 * test card bring 8, which is how the expected sums are built.
 */
#include "StreamBuilder.h"

#include "cardsim/LivePrinter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using cardsim::LiveOptions;
using cardsim::LivePrinter;
using cardsim::Model;
using cardsim_test::Bytes;
using cardsim_test::StreamBuilder;

namespace {

struct Served {
    Bytes backChannel;               // everything the printer wrote as replies
    std::vector<std::string> kinds;  // kind of each recorded reply
    bool ok = false;
    int writeErrno = 0;  // errno of the feeder's last failed write
};

// Feeds the stream through a pipe (from a thread, so that streams larger than a
// pipe buffer work) and collects what the printer writes on its reply pipe.
Served serve(Model model, const Bytes& stream, LiveOptions options)
{
    // With SIGPIPE ignored, writing to a pipe whose read end is closed fails with EPIPE instead of
    // killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], back[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(back), 0);
    Served served;
    // The feeder writes served.writeErrno while this thread writes served.ok; nothing reads either
    // until after the join. Closing in[1] at the end is what gives the printer its end of input.
    std::thread feeder([&] {
        std::size_t done = 0;
        while (done < stream.size()) {
            const ssize_t n = ::write(in[1], stream.data() + done, std::min<std::size_t>(4096, stream.size() - done));
            if (n <= 0) {
                served.writeErrno = errno;
                break;
            }
            done += std::size_t(n);
        }
        ::close(in[1]);
    });
    LivePrinter printer(model, options);
    // The replies stay in the back pipe until run() returns, so they must fit its buffer; the
    // largest expected here is 7 * 40 = 280 bytes.
    served.ok = printer.run(in[0], back[1]);
    feeder.join();
    // A printer that stopped reading has already given up in[0], and closing the number again
    // could hit an unrelated descriptor.
    if (!printer.stoppedReading())
        ::close(in[0]);
    // The write end must be closed one way or the other before the loop below, which otherwise
    // would wait for an end of file that does not come.
    if (!printer.replyChannelClosed())
        ::close(back[1]);
    std::uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(back[0], buf, sizeof buf)) > 0)
        served.backChannel.insert(served.backChannel.end(), buf, buf + n);
    ::close(back[0]);
    for (const auto& r : printer.replies())
        served.kinds.push_back(r.kind);
    return served;
}

Bytes veltoCard()
{
    StreamBuilder s;
    s.status().feed().area('C', 0, 0, 656, 4, 1).panel("Yellow", 656, 4, 0, StreamBuilder::panelData(656, 4, 8, 1));
    return s.eject().status().bytes;
}

}  // namespace

TEST(LivePrinterTest, RepliesOnlyWhereTheFilterAwaitsOne)
{
    LiveOptions bidi;
    const Served velto = serve(Model::Velto, veltoCard(), bidi);
    EXPECT_TRUE(velto.ok);
    EXPECT_EQ(velto.kinds, (std::vector<std::string>{"status", "reply", "reply", "reply", "reply", "status"}));
    // 40 + 4 * 8 + 40 = 112 bytes: a block for each of the two status requests, and 8 bytes each
    // for feed, area, Yellow and eject.
    EXPECT_EQ(velto.backChannel.size(), 40u + 4 * 8 + 40);

    LiveOptions oneWay;
    oneWay.replies = false;
    EXPECT_EQ(serve(Model::Velto, veltoCard(), oneWay).backChannel.size(), 80u);  // status blocks only

    // VeltoRW settings, actions and data blocks are never answered.
    StreamBuilder rw;
    // A plane of 648 x 1016 dots at one bit takes 81 * 1016 = 82296 bytes.
    rw.veltoRWSettings().rwData('k', StreamBuilder::panelData(648, 1016, 1, 0));
    rw.rwData('o', StreamBuilder::panelData(648, 1016, 1, 0)).text("\x1BSe\r");
    EXPECT_TRUE(serve(Model::VeltoRW, rw.bytes, bidi).backChannel.empty());

    StreamBuilder nimsa(true);
    nimsa.feed().cardType(0).eject().cardType(1);
    const Served n = serve(Model::Nimsa, nimsa.bytes, bidi);
    ASSERT_EQ(n.backChannel.size(), 4u * 22);
    EXPECT_EQ(n.backChannel[22 + 8], 1);  // the reply to the second frame echoes its sequence number
}

TEST(LivePrinterTest, StatusScriptDrivesTheStatusBlocks)
{
    LiveOptions options;
    std::string error;
    // The script covers a repeat count, a comment, the three separators (newline, semicolon,
    // comma) and a joined entry. Blocks 0 and 1 are notready, 2 has buffer=1, 3 the error with a
    // warning, 4 busy and 5 ready; block 6 has no entry of its own.
    ASSERT_TRUE(options.status.parse("2*notready # warming up\nbuffer=1; error=45000001+warning, busy, ready", error))
        << error;
    StreamBuilder s;
    for (int i = 0; i < 7; ++i)
        s.status();
    const Served served = serve(Model::Velto, s.bytes, options);
    ASSERT_EQ(served.backChannel.size(), 7u * 40);
    // Reads a big-endian 32-bit value at byte `at` of the given 40-byte block.
    auto field = [&](int block, int at) {
        const std::uint8_t* p = &served.backChannel[std::size_t(block) * 40 + std::size_t(at)];
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    // The buffer count is the last byte of a block.
    auto buffer = [&](int block) { return served.backChannel[std::size_t(block) * 40 + 39]; };
    EXPECT_EQ(field(0, 16), 0x4D000101u);
    EXPECT_EQ(field(1, 16), 0x4D000101u);
    EXPECT_EQ(buffer(2), 1);
    EXPECT_EQ(field(2, 24), 0x45000000u);
    EXPECT_EQ(field(3, 24), 0x45000001u);
    EXPECT_NE(field(3, 28), 0x57000000u);
    EXPECT_EQ(field(4, 16), 0x4D000A01u);
    for (int b : {5, 6}) {  // the last entry holds: a healthy, ready printer
        EXPECT_EQ(field(b, 16), 0x4D000201u);
        EXPECT_EQ(field(b, 24), 0x45000000u);
        EXPECT_EQ(field(b, 28), 0x57000000u);
        EXPECT_GT(buffer(b), 1);
    }
    // In turn: an unknown word, a repeat count of zero, a value too large for one byte, and a
    // value that is no number.
    for (const char* bad : {"sometimes", "0*ready", "buffer=300", "main=xyz"})
        EXPECT_FALSE(cardsim::StatusScript().parse(bad, error)) << bad;
}

TEST(LivePrinterTest, InjectedFaults)
{
    const Bytes stream = veltoCard();  // commands: status, feed, area, Yellow, eject, status
    struct Case {
        const char* spec;
        std::size_t backBytes;
        std::vector<std::string> kinds;
    };
    // The number after '=' counts commands from 1, and a second number after ':' is the fault's
    // argument. With short=3:5 the area reply shrinks from 8 to 5 bytes, giving 40 + 8 + 5 + 8 + 8
    // + 40 = 109. Split and late leave the total at 112, and double adds 8 bytes but no extra
    // entry in kinds.
    const Case cases[] = {
        {"noreply=2", 40 + 3 * 8 + 40, {"status", "withheld", "reply", "reply", "reply", "status"}},
        {"short=3:5", 40 + 5 + 2 * 8 + 8 + 40, {"status", "reply", "short", "reply", "reply", "status"}},
        {"close=3", 40 + 8, {"status", "reply", "closed", "closed", "closed", "closed", "closed"}},
        {"split=1:17", 40 + 4 * 8 + 40, {"split", "reply", "reply", "reply", "reply", "status"}},
        {"double=2", 40 + 5 * 8 + 40, {"status", "double", "reply", "reply", "reply", "status"}},
        {"late=3:50", 40 + 4 * 8 + 40, {"status", "reply", "late", "reply", "reply", "status"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        LiveOptions options;
        std::string error;
        ASSERT_TRUE(options.faults.parse(c.spec, error)) << error;
        const Served served = serve(Model::Velto, stream, options);
        EXPECT_EQ(served.backChannel.size(), c.backBytes);
        EXPECT_EQ(served.kinds, c.kinds);
    }
    // A printer that stops reading leaves the sender with a broken pipe.
    StreamBuilder big;
    big.feed();
    // Forty panels of 656 * 1016 = 666496 bytes come to over 26 MB, far more than a pipe holds, so
    // the feeder is still writing when the printer stops reading.
    for (int i = 0; i < 40; ++i)
        big.area('M', 0, 0, 656, 1016, 1).panel("Black", 656, 1016, 0, StreamBuilder::panelData(656, 1016, 8, 1));
    LiveOptions stop;
    std::string error;
    ASSERT_TRUE(stop.faults.parse("stopread=1", error));
    const Served stopped = serve(Model::Velto, big.bytes, stop);
    EXPECT_EQ(stopped.writeErrno, EPIPE);
    EXPECT_EQ(stopped.kinds, std::vector<std::string>{"reply"});
    EXPECT_FALSE(cardsim::FaultPlan().parse("noreply=0", error));
    EXPECT_FALSE(cardsim::FaultPlan().parse("explode=1", error));
    EXPECT_FALSE(cardsim::FaultPlan().parse("late=2", error)) << "a late answer needs its delay";
}
