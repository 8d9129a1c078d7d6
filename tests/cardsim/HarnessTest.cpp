/*
 * Runs the harness with a shell script in the filter's place and checks the files it leaves, the
 * replies the script received and the exit status. The script sends a prepared command stream,
 * closes its output and then collects replies from descriptor 3 until that ends, so the size of
 * its "replies" file tells which commands were answered. The last two tests start the cardsim
 * program itself through the shell and judge it by exit status and output.
 */
#include "StreamBuilder.h"

#include "Harness.h"

#include "Files.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using cardsim_test::Bytes;
using cardsim_test::StreamBuilder;
using testsupport::ReadFile;

namespace {

// The mode is set by chmod after writing, so the umask has no say in it; the script needs 0755 to
// be executable.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    testsupport::WriteFile(path, text);
    ::chmod(path.c_str(), mode);
}

// The harness takes the model from this PPD: with cupsModelNumber 6 it reports Nimsa. Bidi
// defaults to On, so a job without options is a two-way job.
const char* kPpd = "*PPD-Adobe: \"4.3\"\n"
                   "*FormatVersion: \"4.3\"\n"
                   "*FileVersion: \"1.0\"\n"
                   "*LanguageVersion: English\n"
                   "*LanguageEncoding: ISOLatin1\n"
                   "*PCFileName: \"CARDSIM.PPD\"\n"
                   "*Manufacturer: \"Test\"\n"
                   "*Product: \"(Test)\"\n"
                   "*ModelName: \"Test card printer\"\n"
                   "*ShortNickName: \"Test card printer\"\n"
                   "*NickName: \"Test card printer\"\n"
                   "*PSVersion: \"(3010.000) 0\"\n"
                   "*cupsModelNumber: 6\n"
                   "*OpenUI *Bidi/Bidirectional: PickOne\n"
                   "*DefaultBidi: On\n"
                   "*Bidi Off/Off: \"0\"\n"
                   "*Bidi On/On: \"1\"\n"
                   "*CloseUI: *Bidi\n";

// Stands in for the filter: records its arguments (count without argv[0]) and environment, sends the
// file named as its raster as its command stream, writes a log line, closes
// its output, keeps whatever arrives on descriptor 3 and exits with FAKE_EXIT
// (3 when unset).
const char* kFakeFilter = "#!/bin/sh\n"
                          "echo \"$# $PPD $5\" > \"$FAKE_DIR/args\"\n"
                          "echo \"fake log line\" > \"$FAKE_DIR/fake.log\"\n"
                          "cat \"$6\"\n"
                          "exec 1>&-\n"
                          "cat <&3 > \"$FAKE_DIR/replies\"\n"
                          "exit ${FAKE_EXIT:-3}\n";

class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = m_tmp.path();
        ::setenv("FAKE_DIR", dir.c_str(), 1);
        writeFile(dir + "/test.ppd", kPpd);
        writeFile(dir + "/fake-filter", kFakeFilter, 0755);
        StreamBuilder s(true);
        // Seven framed commands: a status request and six others that make up one complete card.
        // The tests derive their reply counts from this, so a change here alters the expected
        // sizes.
        s.status().feed().cardType(0).panel("Yellow", 1324, 8, 100, StreamBuilder::panelData(1324, 8, 8, 255));
        s.transfer().eject().cardType(1);
        writeFile(dir + "/job.bin", std::string(s.bytes.begin(), s.bytes.end()));
    }

    // Options shared by the tests, which change single fields afterwards. The "raster" is really
    // the finished command stream, since the script sends that file on unchanged.
    cardsim::HarnessOptions options(const std::string& jobOptions)
    {
        cardsim::HarnessOptions o;
        o.ppd = dir + "/test.ppd";
        o.options = jobOptions;
        o.filter = dir + "/fake-filter";
        o.outDir = dir + "/out";
        o.raster = dir + "/job.bin";
        o.logFile = dir + "/fake.log";
        o.timeoutSeconds = 30;
        return o;
    }

    testsupport::TempDir m_tmp{"cardsim_test"};
    std::string dir;
};

}  // namespace

TEST_F(HarnessTest, RunsTheFilterAgainstTheLivePrinter)
{
    cardsim::Harness harness(options("Bidi=On"));
    std::string error;
    // The harness returns the filter's own exit status, which is 3 as long as FAKE_EXIT is unset.
    EXPECT_EQ(harness.run(error), 3) << error;
    EXPECT_EQ(harness.model(), cardsim::Model::Nimsa);
    // Six arguments, as a CUPS filter gets them when the file is named, with the PPD path in the
    // environment and the job options as the fifth.
    EXPECT_EQ(ReadFile(dir + "/args"), "6 " + dir + "/test.ppd Bidi=On\n");
    // That is 40 + 132 = 172 bytes.
    EXPECT_EQ(ReadFile(dir + "/replies").size(), 40u + 6 * 22);  // status block, six frame replies
    EXPECT_EQ(ReadFile(dir + "/out/cp.log"), "fake log line\n");
    EXPECT_EQ(ReadFile(dir + "/out/summary.txt"), "status\nfeed\ncard type 0\nYellow\ntransfer\neject\ncard type 1\n");
    EXPECT_EQ(ReadFile(dir + "/out/stream.bin"), ReadFile(dir + "/job.bin"));
    const std::string report = ReadFile(dir + "/out/report.json");
    EXPECT_NE(report.find("\"ok\": true"), std::string::npos);
    EXPECT_NE(report.find("\"exitStatus\": 3"), std::string::npos);
    // By default the card side's picture alone; the report names only what was written.
    EXPECT_NE(report.find("\"preview\": \"card1-front.png\""), std::string::npos);
    EXPECT_EQ(report.find("\"preview\": \"card1-front-1-Yellow.png\""), std::string::npos);
    struct stat st;
    EXPECT_EQ(::stat((dir + "/out/card1-front.png").c_str(), &st), 0);
    EXPECT_NE(::stat((dir + "/out/card1-front-1-Yellow.png").c_str(), &st), 0);
}

TEST_F(HarnessTest, OneWayJobGetsOnlyStatusBlocksAndFaultsApply)
{
    std::string error;
    // One-way, the six frame replies are missing and only the 40 bytes of the status block arrive.
    EXPECT_EQ(cardsim::Harness(options("Bidi=Off")).run(error), 3) << error;
    EXPECT_EQ(ReadFile(dir + "/replies").size(), 40u);

    cardsim::HarnessOptions withFault = options("");
    // The fault holds back one of the six frame replies, leaving 40 + 5 * 22 = 150 bytes, and the
    // report lists it as "withheld".
    withFault.faults = "noreply=2";
    withFault.statusScript = "error";
    EXPECT_EQ(cardsim::Harness(withFault).run(error), 3) << error;
    const std::string replies = ReadFile(dir + "/replies");
    ASSERT_EQ(replies.size(), 40u + 5 * 22);
    EXPECT_EQ(static_cast<unsigned char>(replies[27]), 0x01);  // error status 45000001
    EXPECT_NE(ReadFile(dir + "/out/report.json").find("\"kind\": \"withheld\""), std::string::npos);

    // A PPD that cannot be opened ends the run with 125, a value apart from the script's 3, and
    // the error names the file.
    cardsim::HarnessOptions missing = options("");
    missing.ppd = dir + "/none.ppd";
    EXPECT_EQ(cardsim::Harness(missing).run(error), 125);
    EXPECT_NE(error.find("none.ppd"), std::string::npos);
}

// `cardsim run` exits with the filter's status, except that a filter that
// succeeds with a stream that does not conform fails the run.
TEST_F(HarnessTest, RunFailsOnAStreamThatDoesNotConformWhateverTheFiltersStatus)
{
    const std::string job = ReadFile(dir + "/job.bin");
    // Cuts into the closing card type command, so the last command of the stream is incomplete.
    writeFile(dir + "/cut.bin", job.substr(0, job.size() - 3));
    // Runs the program with the given stream and makes the script exit with filterExit.
    // std::system returns a wait status, from which WEXITSTATUS takes the exit code.
    auto run = [&](const std::string& raster, int filterExit) {
        const std::string cmd = "FAKE_EXIT=" + std::to_string(filterExit) + " " + CARDSIM_EXE + " run --ppd " + dir +
                                "/test.ppd --filter " + dir + "/fake-filter --out " + dir + "/run " + dir + "/" +
                                raster + " 2> " + dir + "/run.err";
        return WEXITSTATUS(std::system(cmd.c_str()));
    };
    EXPECT_EQ(run("job.bin", 0), 0);
    // The filter claims success, so the broken stream decides and the run ends with 2; in the last
    // call the filter's own failure, 3, takes precedence over it.
    EXPECT_EQ(run("cut.bin", 0), 2);
    EXPECT_NE(ReadFile(dir + "/run.err").find("does not conform"), std::string::npos) << ReadFile(dir + "/run.err");
    EXPECT_EQ(run("cut.bin", 3), 3);
}

TEST(CommandLineTest, CheckExitsByConformance)
{
    const testsupport::TempDir tmp("cardsim_test");
    const std::string dir = tmp.path();
    StreamBuilder good;
    good.feed().eject();
    writeFile(dir + "/good.bin", std::string(good.bytes.begin(), good.bytes.end()));
    // 29 of 32 bytes remain: the eject starts at offset 16 and has 13 of its 16 bytes.
    writeFile(dir + "/bad.bin", std::string(good.bytes.begin(), good.bytes.end() - 3));
    const std::string exe = CARDSIM_EXE;
    auto status = [](const std::string& cmd) { return WEXITSTATUS(std::system(cmd.c_str())); };
    EXPECT_EQ(status(exe + " check --model pellor " + dir + "/good.bin > " + dir + "/summary 2>&1"), 0);
    EXPECT_EQ(ReadFile(dir + "/summary"), "feed\neject\n");
    EXPECT_EQ(status(exe + " check --model pellor " + dir + "/bad.bin > /dev/null 2> " + dir + "/why"), 2);
    // One cut gives two violations at the same offset, first the unfinished command and then the
    // card it leaves open.
    EXPECT_EQ(ReadFile(dir + "/why"),
              "offset 29: stream ends inside the command that starts at offset 16 (13 bytes of it "
              "received)\noffset 29: stream ends inside the card opened at offset 0; a card "
              "closes with eject\n");
    // "-" reads the stream from standard input. A pipeline's status is that of its last command,
    // so the 0 here comes from grep finding the text.
    EXPECT_EQ(status(exe + " check --model pellor --json - < " + dir + "/good.bin | grep -q '\"ok\": true'"), 0);
    // An unknown model gives 1, which sets a wrong call apart from a stream that does not conform,
    // with 2.
    EXPECT_EQ(status(exe + " check --model nosuch " + dir + "/good.bin 2> /dev/null"), 1);
    EXPECT_EQ(status(exe + " preview --model pellor --out " + dir + "/p " + dir + "/good.bin"), 0);
    EXPECT_EQ(ReadFile(dir + "/p/summary.txt"), "feed\neject\n");
}
