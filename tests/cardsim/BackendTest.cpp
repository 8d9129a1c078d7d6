// The cardsim CUPS backend as CUPS runs it: device listing, one job from a
// print file, and the exit codes and "ERROR:" lines of jobs it cannot print.

#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

using cardsim_test::StreamBuilder;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct BackendRun {
    int status = -1;
    std::string out;
    std::string err;
};

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/cardsim_backend_XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        StreamBuilder card;
        card.feed().eject();
        std::ofstream(m_dir + "/good.bin", std::ios::binary) << std::string(card.bytes.begin(), card.bytes.end());
        std::ofstream(m_dir + "/cut.bin", std::ios::binary) << std::string(card.bytes.begin(), card.bytes.end() - 3);
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }

    // Runs the backend as CUPS does: DEVICE_URI in the environment, no PPD.
    BackendRun run(const std::string& uri, const std::string& args)
    {
        const std::string cmd = "env -u PPD DEVICE_URI='" + uri + "' " + CARDSIM_BACKEND_EXE + " " + args + " > "
                                + m_dir + "/stdout 2> " + m_dir + "/stderr";
        BackendRun r;
        r.status = WEXITSTATUS(std::system(cmd.c_str()));
        r.out = readText(m_dir + "/stdout");
        r.err = readText(m_dir + "/stderr");
        return r;
    }

    std::string m_dir;
};

TEST_F(BackendTest, WithoutArgumentsListsItsDevice)
{
    const BackendRun r = run("", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("direct cardsim:/ \"Corvale Virtual Card Printer\" ", 0), 0u) << r.out;
}

TEST_F(BackendTest, PrintsAJobIntoItsOwnFolder)
{
    const BackendRun r = run("cardsim:/pellor?out=" + m_dir + "/cards", "7 alice title 1 '' " + m_dir + "/good.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(m_dir + "/cards/job-7/summary.txt"), "feed\neject\n");
    EXPECT_EQ(readText(m_dir + "/cards/job-7/violations.txt"), "");
    EXPECT_NE(r.err.find("INFO: Printing card 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("INFO: 1 card(s) printed, previews in " + m_dir + "/cards/job-7\n"), std::string::npos)
        << r.err;
}

TEST_F(BackendTest, JobsItCannotPrintEndWithAnErrorLineAndExitCode)
{
    const struct {
        const char* uri;
        std::string args;
        int status;
        const char* errorLine;
    } cases[] = {
        {"cardsim:/pellor?out=@/cards", "8 u t 1 '' @/cut.bin", 1,
         "ERROR: The card printer rejected the job at byte 29: stream ends inside the command that starts at offset 16"},
        {"cardsim:/laser", "9 u t 1 '' @/good.bin", 4, "ERROR: unknown model \"laser\" in device URI"},
        {"cardsim:/", "9 u t 1 '' @/good.bin", 4,
         "ERROR: The device URI names no model (cardsim:/MODEL) and the queue has no PPD"},
        {"cardsim:/velto?out=@/cards", "9 u t 1 cardsim-fault=nosuch=1 @/good.bin", 1,
         "ERROR: fault \"nosuch=1\" is not understood"},
        {"cardsim:/velto?out=@/cards", "9 u t 1 '' @/none.bin", 1, "ERROR: Unable to open print file"},
        {"cardsim:/velto", "9 u t 1", 1, "Usage: "},
    };
    for (const auto& c : cases) {
        auto here = [this](std::string s) {
            for (std::size_t at; (at = s.find('@')) != std::string::npos;)
                s.replace(at, 1, m_dir);
            return s;
        };
        const BackendRun r = run(here(c.uri), here(c.args));
        EXPECT_EQ(r.status, c.status) << c.uri << " " << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.errorLine), std::string::npos) << c.uri << " " << c.args << "\n" << r.err;
    }
}

} // namespace
