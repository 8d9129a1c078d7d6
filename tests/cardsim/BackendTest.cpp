// The cardsim CUPS backend as CUPS runs it: device listing, one job from a
// print file, and the exit codes and "ERROR:" lines of jobs it cannot print.

#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"
#include "TempDir.h"

using cardsim_test::StreamBuilder;
using testsupport::ReadFile;

namespace {

using Args = std::vector<std::string>;

// An end other than a normal exit, such as death by a signal, leaves status at -1, which no test
// here expects.
struct BackendRun {
    int status = -1;
    std::string out;
    std::string err;
};

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StreamBuilder card;
        card.feed().eject();
        testsupport::WriteFile(m_dir.file("good.bin"), std::string(card.bytes.begin(), card.bytes.end()));
        // Feed and eject take 16 bytes each, so dropping 3 of the 32 leaves 29: the eject starts
        // at offset 16 and never completes.
        testsupport::WriteFile(m_dir.file("cut.bin"), std::string(card.bytes.begin(), card.bytes.end() - 3));
    }

    // Runs the backend as CUPS does: DEVICE_URI in the environment, no PPD.
    BackendRun run(const std::string& uri, const Args& args)
    {
        testsupport::ChildSetup backend;
        backend.program = CARDSIM_BACKEND_EXE;
        backend.argv = {CARDSIM_BACKEND_EXE};
        backend.argv.insert(backend.argv.end(), args.begin(), args.end());
        // Both outputs go to files truncated at the start of a run, so the texts read back below
        // belong to this run alone even when one test runs the backend several times.
        backend.descriptors = {
            testsupport::ChildDescriptor::File(1, m_dir.file("stdout"), O_WRONLY | O_CREAT | O_TRUNC),
            testsupport::ChildDescriptor::File(2, m_dir.file("stderr"), O_WRONLY | O_CREAT | O_TRUNC),
        };
        backend.setEnv["DEVICE_URI"] = uri;
        // A PPD variable inherited from the environment of the tests could supply a model and
        // upset the case whose URI names none.
        backend.unsetEnv = {"PPD"};
        const testsupport::ChildExit exit = testsupport::ChildProcess::Run(backend);
        BackendRun r;
        r.status = exit.exited ? exit.code : -1;
        r.out = ReadFile(m_dir.file("stdout"));
        r.err = ReadFile(m_dir.file("stderr"));
        return r;
    }

    testsupport::TempDir m_dir{"cardsim_backend"};
};

// The arguments as text for failure messages; an empty one shows as '' so that its position stays
// visible.
std::string Joined(const Args& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + (arg.empty() ? std::string("''") : arg);
    return text;
}

TEST_F(BackendTest, WithoutArgumentsListsItsDevice)
{
    const BackendRun r = run("", {});
    EXPECT_EQ(r.status, 0);
    // rfind from position 0 finds the text only at the very start, so this is a prefix test and
    // the rest of the device line is left open.
    EXPECT_EQ(r.out.rfind("direct cardsim:/ \"Corvale Virtual Card Printer\" ", 0), 0u) << r.out;
}

TEST_F(BackendTest, PrintsAJobIntoItsOwnFolder)
{
    // CUPS passes job id, user, title, copies, options and file in this order; the id 7 gives the
    // folder job-7 its name.
    const BackendRun r =
        run("cardsim:/pellor?out=" + m_dir.path() + "/cards", {"7", "alice", "title", "1", "", m_dir.file("good.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(m_dir.path() + "/cards/job-7/summary.txt"), "feed\neject\n");
    EXPECT_EQ(ReadFile(m_dir.path() + "/cards/job-7/violations.txt"), "");
    EXPECT_NE(r.err.find("INFO: Printing card 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("INFO: 1 card(s) printed, previews in " + m_dir.path() + "/cards/job-7\n"), std::string::npos)
        << r.err;
}

// To CUPS, exit code 1 means a failed job and 4 a queue to be stopped; 4 is expected where the URI
// yields no usable model. The last case has only four arguments, too few for a CUPS job, and gets
// the usage text.
TEST_F(BackendTest, JobsItCannotPrintEndWithAnErrorLineAndExitCode)
{
    const struct {
        const char* uri;
        Args args;
        int status;
        const char* errorLine;
    } cases[] = {
        {"cardsim:/pellor?out=@/cards",
         {"8", "u", "t", "1", "", "@/cut.bin"},
         1,
         "ERROR: The card printer rejected the job at byte 29: stream ends inside the command that starts at offset "
         "16"},
        {"cardsim:/laser", {"9", "u", "t", "1", "", "@/good.bin"}, 4, "ERROR: unknown model \"laser\" in device URI"},
        {"cardsim:/",
         {"9", "u", "t", "1", "", "@/good.bin"},
         4,
         "ERROR: The device URI names no model (cardsim:/MODEL) and the queue has no PPD"},
        {"cardsim:/velto?out=@/cards",
         {"9", "u", "t", "1", "cardsim-fault=nosuch=1", "@/good.bin"},
         1,
         "ERROR: fault \"nosuch=1\" is not understood"},
        {"cardsim:/velto?out=@/cards", {"9", "u", "t", "1", "", "@/none.bin"}, 1, "ERROR: Unable to open print file"},
        {"cardsim:/velto", {"9", "u", "t", "1"}, 1, "Usage: "},
    };
    for (const auto& c : cases) {
        // Puts the temporary directory's path in place of '@', as the table can't know it:
        // "@/cut.bin" becomes the full path of the file written in SetUp.
        auto here = [this](std::string s) {
            for (std::size_t at; (at = s.find('@')) != std::string::npos;)
                s.replace(at, 1, m_dir.path());
            return s;
        };
        Args args;
        for (const std::string& arg : c.args)
            args.push_back(here(arg));
        const BackendRun r = run(here(c.uri), args);
        EXPECT_EQ(r.status, c.status) << c.uri << " " << Joined(c.args) << "\n" << r.err;
        EXPECT_NE(r.err.find(c.errorLine), std::string::npos) << c.uri << " " << Joined(c.args) << "\n" << r.err;
    }
}

}  // namespace
