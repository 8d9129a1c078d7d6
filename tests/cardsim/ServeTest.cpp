// cardsim serve as a network card printer: each TCP connection is one job in a
// folder of its own, the replies come back on the connection, the fault plan
// starts afresh on every connection, and SIGTERM stops the printer cleanly.

#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"
#include "NetworkPrinterProcess.h"
#include "TempDir.h"

using cardsim_test::Bytes;
using cardsim_test::StreamBuilder;
using testsupport::ReadFile;

using Server = testsupport::NetworkPrinterProcess;

namespace {

// What the host got back from one connection.
struct Answer {
    Bytes replies;
    bool reset = false;  // the printer dropped the connection
};

// Connects over loopback and returns the descriptor, which the caller must close, or -1 after
// closing it itself.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what the printer sends until it closes the connection (or resets it).
void readUntilClosed(int fd, Answer& answer)
{
    std::uint8_t buffer[4096];
    for (;;) {
        // Ten seconds of silence end the read, so a hung printer yields a short answer instead of
        // a hung test.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A reset counts as such just for ECONNRESET; an orderly close gives n == 0 and leaves the
        // flag false.
        if (n < 0)
            answer.reset = errno == ECONNRESET;
        if (n <= 0)
            return;
        answer.replies.insert(answer.replies.end(), buffer, buffer + n);
    }
}

// Sends one job as a host does over AppSocket: the stream, then the end of
// its sending side, then whatever the printer answers until it closes.
Answer printJob(int port, const Bytes& stream)
{
    Answer answer;
    const int fd = connectTo(port);
    EXPECT_GE(fd, 0) << "cannot connect to port " << port;
    if (fd < 0)
        return answer;
    // Reading runs beside sending, so replies are taken in as they come and neither side has to
    // wait on a full socket buffer. The thread writes into answer, which must not be touched here
    // before the join.
    std::thread reader([&] { readUntilClosed(fd, answer); });
    std::size_t done = 0;
    while (done < stream.size()) {
        // MSG_NOSIGNAL turns a dropped connection into an error return instead of a SIGPIPE that
        // would end the test.
        const ssize_t n = ::send(fd, stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
        // A failed send is expected when the printer resets the connection; what it had answered
        // is still collected.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // Waits for the printer to close its side. The descriptor may be closed only after this, since
    // the reader is still using it.
    reader.join();
    ::close(fd);
    return answer;
}

Bytes veltoCard()  // commands: status, feed, area, Yellow, eject, status
{
    StreamBuilder s;
    s.status().feed().area('C', 0, 0, 656, 4, 1).panel("Yellow", 656, 4, 0, StreamBuilder::panelData(656, 4, 8, 1));
    return s.eject().status().bytes;
}

// Four framed commands carrying sequence numbers 0 to 3, each answered with 22 bytes.
Bytes nimsaCard()
{
    StreamBuilder s(true);
    return s.feed().cardType(0).eject().cardType(1).bytes;
}

// Settings, one black plane and a closing text command, for which the printer is expected to send
// nothing back.
Bytes veltoRWCard()
{
    StreamBuilder s;
    s.veltoRWSettings().rwData('k', StreamBuilder::panelData(648, 1016, 1, 0));
    return s.text("\x1BSe\r").bytes;
}

// A printer that drops a connection writes the job's files after it has.
std::string readWhenWritten(const std::string& path)
{
    // Polls for up to 100 * 50 ms = 5 s for the file to appear. If it does not, the read below
    // goes ahead regardless and the caller's comparison decides.
    for (int i = 0; i < 100 && ::access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadFile(path);
}

// GoogleTest makes a new fixture for each test, so m_dir starts out empty and job numbers begin at
// 1.
class ServeTest : public ::testing::Test {
protected:
    std::string jobFile(int job, const std::string& name) const
    {
        return m_dir.path() + "/jobs/job-" + std::to_string(job) + "/" + name;
    }

    testsupport::TempDir m_dir{"cardsim_serve"};
};

TEST_F(ServeTest, EachConnectionIsAJobAnsweredOnTheConnection)
{
    // Velto's full answer is 40 + 4 * 8 + 40 = 112 bytes; --no-replies drops the 8-byte replies
    // but keeps both status blocks, leaving 80. summaryStart is compared as a prefix.
    const struct {
        const char* model;
        Bytes stream;
        std::vector<std::string> options;
        std::size_t replyBytes;
        const char* summaryStart;
    } cases[] = {
        {"velto", veltoCard(), {}, 40 + 4 * 8 + 40, "status\nfeed\n"},
        {"velto", veltoCard(), {"--no-replies"}, 2 * 40, "status\nfeed\n"},
        {"nimsa", nimsaCard(), {}, 4 * 22, "feed\ncard type 0\n"},
        {"veltorw", veltoRWCard(), {}, 0, "rewritable card type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.options.empty() ? "" : " " + c.options[0]));
        // The server gets its own folder in each case, so the jobs of the previous model do not
        // shift the numbering.
        testsupport::TempDir dir("cardsim_serve");
        std::vector<std::string> options = {"--model", c.model};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Server server(CARDSIM_EXE, dir.path() + "/jobs", options);
        ASSERT_GT(server.Port(), 0) << server.Log();
        // The second round shows that the server outlives a connection and gives the next job a
        // new folder.
        for (int job = 1; job <= 2; ++job) {
            const Answer answer = printJob(server.Port(), c.stream);
            EXPECT_EQ(answer.replies.size(), c.replyBytes);
            EXPECT_FALSE(answer.reset);
            const std::string folder = dir.path() + "/jobs/job-" + std::to_string(job) + "/";
            // The recorded stream must match what was sent byte for byte.
            EXPECT_EQ(ReadFile(folder + "stream.bin"), std::string(c.stream.begin(), c.stream.end()));
            // rfind with position 0 can match at the start alone, which makes this a prefix test.
            EXPECT_EQ(ReadFile(folder + "summary.txt").rfind(c.summaryStart, 0), 0u)
                << ReadFile(folder + "summary.txt");
            EXPECT_EQ(ReadFile(folder + "violations.txt"), "");
        }
        if (std::string(c.model) == "nimsa") {
            const Answer again = printJob(server.Port(), c.stream);
            ASSERT_EQ(again.replies.size(), 4u * 22);
            // Replies are 22 bytes long, so the second begins at offset 22, and its byte 8 holds
            // the number.
            EXPECT_EQ(again.replies[22 + 8], 1);  // the second frame's sequence number, echoed
        }
        EXPECT_TRUE(server.Stop().Succeeded());
    }
}

TEST_F(ServeTest, FaultsApplyToEveryConnectionAfresh)
{
    // After close=3 two replies have arrived (48 bytes) and the rest of the job is still read, as
    // its full summary shows. After reset=3 the job ends with the third command, so at most 40 + 2
    // * 8 = 56 bytes arrive and the summary stops at the colour area.
    const struct {
        const char* fault;
        std::size_t replyBytes;  // of each of two jobs; at most these after a reset
        bool reset;
        const char* summary;  // of each job's folder
    } cases[] = {
        {"noreply=2", 40 + 3 * 8 + 40, false, "status\nfeed\ncolour area\nYellow\neject\nstatus\n"},
        {"close=3", 40 + 8, false, "status\nfeed\ncolour area\nYellow\neject\nstatus\n"},
        {"split=1:17", 40 + 4 * 8 + 40, false, "status\nfeed\ncolour area\nYellow\neject\nstatus\n"},
        {"reset=3", 40 + 2 * 8, true, "status\nfeed\ncolour area\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        testsupport::TempDir dir("cardsim_serve");
        Server server(CARDSIM_EXE, dir.path() + "/jobs", {"--model", "velto", "--fault", c.fault});
        ASSERT_GT(server.Port(), 0) << server.Log();
        // Two jobs on one server: if the fault's command count ran on, the second job would be
        // answered in full and fail the checks below.
        for (int job = 1; job <= 2; ++job) {
            const Answer answer = printJob(server.Port(), veltoCard());
            // A reset may overtake replies the host has not read yet.
            if (c.reset)
                EXPECT_LE(answer.replies.size(), c.replyBytes);
            else
                EXPECT_EQ(answer.replies.size(), c.replyBytes);
            EXPECT_EQ(answer.reset, c.reset);
            const std::string summary =
                readWhenWritten(dir.path() + "/jobs/job-" + std::to_string(job) + "/summary.txt");
            EXPECT_EQ(summary.rfind(c.summary, 0), 0u) << summary;
        }
        EXPECT_TRUE(server.Stop().Succeeded());
    }
}

TEST_F(ServeTest, SigtermStopsThePrinterAndKeepsTheJobInProgress)
{
    Server server(CARDSIM_EXE, m_dir.path() + "/jobs", {"--model", "velto"});
    ASSERT_GT(server.Port(), 0) << server.Log();
    // A host that has sent half a job and waits.
    const Bytes card = veltoCard();
    const int fd = connectTo(server.Port());
    ASSERT_GE(fd, 0);
    // 32 bytes are exactly the 16-byte status and the 16-byte feed command, so the job breaks off
    // on a command boundary.
    ASSERT_EQ(::send(fd, card.data(), 32, MSG_NOSIGNAL), 32);
    // Gives the printer time to read both commands before it is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The connection is still open here, so the server has to leave a job that has seen no end of
    // input.
    const testsupport::ChildExit exit = server.Stop();
    ::close(fd);
    EXPECT_TRUE(exit.Succeeded()) << server.Log();
    // What arrived before the signal is saved: the two complete commands and nothing more.
    EXPECT_EQ(ReadFile(jobFile(1, "summary.txt")), "status\nfeed\n");
    EXPECT_NE(server.Log().find("cardsim serve: stopped"), std::string::npos) << server.Log();

    // The same stop with no connection made, where the server is merely waiting for one.
    testsupport::TempDir other("cardsim_serve");
    Server idle(CARDSIM_EXE, other.path() + "/jobs", {"--model", "nimsa"});
    ASSERT_GT(idle.Port(), 0);
    EXPECT_TRUE(idle.Stop().Succeeded());
}

TEST_F(ServeTest, RefusesWhatItCannotServe)
{
    // In turn: an unknown model, no output folder, an unknown fault, and an address that is not
    // this machine's. "@" stands for the test's folder and is replaced below.
    const std::vector<std::vector<std::string>> cases = {
        {"--model", "laser", "--out", "@"},
        {"--model", "velto"},
        {"--model", "velto", "--out", "@", "--fault", "explode=1"},
        {"--model", "velto", "--out", "@", "--listen", "203.0.113.1"},
    };
    for (const auto& args : cases) {
        testsupport::ChildSetup setup;
        setup.program = CARDSIM_EXE;
        // Port 0 lets the system choose a free port, so a port in use cannot be the reason for the
        // refusal.
        setup.argv = {CARDSIM_EXE, "serve", "--port", "0"};
        for (const std::string& a : args)
            setup.argv.push_back(a == "@" ? m_dir.path() : a);
        // Discards the error message the program is expected to print.
        setup.descriptors = {testsupport::ChildDescriptor::File(2, "/dev/null", O_WRONLY)};
        const testsupport::ChildExit exit = testsupport::ChildProcess::Run(setup);
        // Requires a normal exit with code 1; death by a signal does not pass as a refusal.
        EXPECT_TRUE(exit.exited && exit.code == 1) << setup.argv.back();
    }
}

}  // namespace
