// The filter as CUPS runs it: arguments, raster input, PPD, page loop, log,
// exit status and the one "ERROR:" line on standard error.

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <regex>

#include "Files.h"
#include "FilterRun.h"

using testsupport::FilterLogFile;
using testsupport::FilterLogFolder;

namespace {

// The wrong-argument-count test expects this text twice: as a whole log message, and behind a
// fixed prefix in the ERROR line. A changed usage text in the filter has to be matched here letter
// for letter.
const char* const kUsage = "rastertocorvcp job-id user title copies options [file]";

// A small Velto PPD with the options these tests switch.
std::string VeltoPpd()
{
    // The quoted value of each choice is the number a test can meet again in a message:
    // Rbn=Unknown carries "1", and the ribbon failure below expects "ribbon type 1". The switches
    // default to Off and the ribbon to YMCKO, so a test that passes no options gets a one-sided
    // job that does not wait for the printer.
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"VELTOTST.PPD\"\n"
           "*Manufacturer: \"Corvale\"\n"
           "*Product: \"(Velto)\"\n"
           "*ModelName: \"Corvale Velto test\"\n"
           "*NickName: \"Corvale Velto test\"\n"
           "*ShortNickName: \"Corvale Velto test\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*ColorDevice: True\n"
           "*cupsVersion: 2.4\n"
           "*cupsModelNumber: 1\n"
           "*OpenUI *Rbn/Ribbon: PickOne\n"
           "*DefaultRbn: YMCKO\n"
           "*Rbn YMCKO/YMCKO: \"4\"\n"
           "*Rbn Unknown/Unknown: \"1\"\n"
           "*CloseUI: *Rbn\n"
           "*OpenUI *DualSidePrinting/Duplex: PickOne\n"
           "*DefaultDualSidePrinting: Off\n"
           "*DualSidePrinting Off/Off: \"0\"\n"
           "*DualSidePrinting On/On: \"1\"\n"
           "*CloseUI: *DualSidePrinting\n"
           "*OpenUI *CMS/Colour management: PickOne\n"
           "*DefaultCMS: Off\n"
           "*CMS Off/Off: \"0\"\n"
           "*CMS On/On: \"1\"\n"
           "*CloseUI: *CMS\n"
           "*OpenUI *Bidi/Wait for the printer: PickOne\n"
           "*DefaultBidi: Off\n"
           "*Bidi Off/Off: \"0\"\n"
           "*Bidi On/On: \"1\"\n"
           "*CloseUI: *Bidi\n";
}

// The fields are copies, so an entry outlives the line it was parsed from. The file field has
// neither folder nor line number, which lets tests compare it without depending on where a log
// call stands.
struct LogEntry {
    std::string level;
    std::string message;
    std::string file;
};

// Every line of the log in the exact line format, split into its fields.
std::vector<LogEntry> ParsedLog()
{
    // The message group is greedy and the file group allows neither blank nor slash, so the split
    // falls at the last blank. "LOG_DEBUG EndDoc out and finish job RasterProc.cpp:12" gives the
    // message "EndDoc out and finish job" and the file "RasterProc.cpp". A source name logged with
    // its path would not match.
    static const std::regex kLine(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[\d{4,}\] (LOG_[A-Z]+) (.*) ([^ /]+):\d+$)");
    std::vector<LogEntry> entries;
    for (const std::string& line : FilterRun::LogLines()) {
        std::smatch m;
        // A line in another format fails the test but does not stop the parsing, so the remaining
        // checks still report what they find.
        EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
        // A failed match leaves the result empty. Such a line is left out, and the entries after
        // it move up by one index.
        if (!m.empty()) {
            entries.push_back({m[1], m[2], m[3]});
        }
    }
    return entries;
}

// Finds the first entry whose level and message both match in full. The result is signed so that
// -1 can stand for absent: it lies below every real index, so a later line that is missing fails
// an EXPECT_GT order check.
long IndexOf(const std::vector<LogEntry>& log, const std::string& level, const std::string& message)
{
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].level == level && log[i].message == message) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Counts whole-message matches at any level, unlike IndexOf, which also compares the level.
int CountOf(const std::vector<LogEntry>& log, const std::string& message)
{
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const LogEntry& e) { return e.message == message; }));
}

// Log messages are compared whole, so the asterisks, the blanks and the capital P belong to the
// expected text. FinishLine differs in more than its verb: there "page" is in lower case.
std::string StartLine(int page)
{
    return "******************************Start Page " + std::to_string(page) + " ******************************";
}

std::string FinishLine(int page)
{
    return "******************************Finished page " + std::to_string(page) + " ******************************";
}

// Each test gets a new fixture object, and with it a FilterRun whose settings start afresh. The
// usual course is to write the inputs, run the filter, parse the log and compare. ParsedLog is not
// bound to a run: it reads one common log, so a test that runs the filter repeatedly must parse
// after each run and before the next.
class FilterProcess : public ::testing::Test {
protected:
    // Writes the PPD again on each call and returns its path, so a case in a loop does not depend
    // on the file an earlier case used.
    std::string Ppd() { return run.WriteFile("velto.ppd", VeltoPpd()); }
    FilterRun run;
};

TEST_F(FilterProcess, WrongArgumentCountLogsUsageAndFails)
{
    const std::string raster = run.MakeRaster("one.ras", {});
    // With the program name added, these lists make argument counts of 5 and 8, one below and one
    // above the accepted 6 and 7. The trace in the loop adds the same 1.
    const std::vector<std::vector<std::string>> cases = {
        {"42", "tester", "card", "1"},
        {"42", "tester", "card", "1", "", raster, "extra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size() + 1);
        RunResult result = run.Run(args, Ppd());
        std::vector<LogEntry> log = ParsedLog();
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ErrorLines(result.err), std::string("ERROR: Wrong number of arguments; usage: ") + kUsage + "\n");
        long usage = IndexOf(log, "LOG_ERROR", kUsage);
        long noPages = IndexOf(log, "LOG_ERROR", "No pages were found.");
        EXPECT_GE(usage, 0);
        // The usage line must exist and come first. The check before this one is needed because an
        // absent usage line would have index -1 and satisfy the order alone.
        EXPECT_GT(noPages, usage);
        // The absence of this line shows that the job ended before it got as far as its settings.
        EXPECT_EQ(IndexOf(log, "LOG_DEBUG", "InitializeSetting method in."), -1);
    }
}

TEST_F(FilterProcess, ReadsStandardInputWithSixArgumentsAndTheFileWithSeven)
{
    const std::string twoPages = run.MakeRaster("two.ras", {"--pages", "2"});
    const std::string onePage = run.MakeRaster("one.ras", {"--pattern", "gradient"});
    struct Case {
        std::vector<std::string> args;
        int pages;
    };
    // Standard input always holds the two-page job: with seven arguments it must be ignored.
    const Case cases[] = {{JobArgs(""), 2}, {JobArgs("", onePage), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() + 1);
        // The two rasters differ in page count so that the log reveals which one was read: a
        // filter that took standard input in spite of the file argument would start page 2, which
        // the check on StartLine(pages + 1) catches.
        RunResult result = run.Run(c.args, Ppd(), twoPages);
        std::vector<LogEntry> log = ParsedLog();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(ErrorLines(result.err), "");
        EXPECT_NE(result.out, "");
        for (int page = 1; page <= c.pages; ++page) {
            EXPECT_GE(IndexOf(log, "LOG_DEBUG", FinishLine(page)), 0) << page;
        }
        EXPECT_EQ(IndexOf(log, "LOG_DEBUG", StartLine(c.pages + 1)), -1);
        EXPECT_GE(IndexOf(log, "LOG_DEBUG", "EndDoc out and finish job"), 0);
        EXPECT_EQ(IndexOf(log, "LOG_ERROR", "No pages were found."), -1);
    }
}

TEST_F(FilterProcess, UnusableRasterOrPpdEndsTheJobBeforeAnyPage)
{
    const std::string raster = run.MakeRaster("one.ras", {});
    const std::string junk = run.WriteFile("junk", "this is neither raster nor PPD\n");
    struct Case {
        const char* name;
        std::string file;
        std::string ppd;
        std::string errorLine;
        std::string logLevel;
        std::string logLine;
    };
    // Standard error and the log do not always word a failure alike. The junk raster is reported
    // as unreadable to CUPS but logged at debug level as a failed cupsRasterOpen, so each case
    // names both texts and the log level.
    const Case cases[] = {
        {"missing raster file", run.Dir() + "/absent.ras", Ppd(), "ERROR: Unable to open raster file\n", "LOG_ERROR",
         "ERROR: Unable to open raster file"},
        {"not a raster", junk, Ppd(), "ERROR: Unable to read the raster stream\n", "LOG_DEBUG",
         "cupsRasterOpen failed."},
        {"PPD unset", raster, "", "ERROR: The PPD file could not be opened\n", "LOG_ERROR",
         "The PPD file could not be opened."},
        {"PPD missing", raster, run.Dir() + "/absent.ppd", "ERROR: The PPD file could not be opened\n", "LOG_ERROR",
         "The PPD file could not be opened."},
        {"PPD unreadable", raster, junk, "ERROR: The PPD file could not be opened\n", "LOG_ERROR",
         "The PPD file could not be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run.Run(JobArgs("", c.file), c.ppd);
        std::vector<LogEntry> log = ParsedLog();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ErrorLines(result.err), c.errorLine);
        long failure = IndexOf(log, c.logLevel, c.logLine);
        EXPECT_GE(failure, 0);
        // The general "No pages were found." line still ends the log, after the specific cause,
        // although standard error carries the cause alone.
        EXPECT_GT(IndexOf(log, "LOG_ERROR", "No pages were found."), failure);
        EXPECT_EQ(CountOf(log, StartLine(1)), 0);
        if (c.logLine == "The PPD file could not be opened.") {
            // An assertion that ends the test, since the checks after it index the entry behind
            // the failure and would read past the end if the failure were the last line.
            ASSERT_LT(static_cast<size_t>(failure + 1), log.size());
            EXPECT_EQ(log[failure + 1].level, "LOG_DEBUG");
            EXPECT_TRUE(std::regex_match(log[failure + 1].message, std::regex(R"(.+ on line \d+\.)")))
                << log[failure + 1].message;
        }
    }
}

TEST_F(FilterProcess, LogsEveryPageHeaderFieldInOrder)
{
    // The previous job's lines must be gone once the filter starts. The
    // enumerated fields hold values outside their enumerators: they are logged
    // as the numbers they are.
    mkdir(FilterLogFolder().c_str(), 0755);
    // The temporary stream is closed at the end of this statement, so the old line is on disk
    // before the filter starts. If it survived, it would fail the format check in ParsedLog and
    // push the start line from index 0.
    std::ofstream(FilterLogFile()) << "line of an earlier job\r\n";
    const std::string raster = run.MakeRaster("two.ras", {"--pages",
                                                          "2",
                                                          "--resolution",
                                                          "300x600",
                                                          "--landscape",
                                                          "--set",
                                                          "Duplex=2",
                                                          "--set",
                                                          "ImagingBoundingBox=1,2,3,4",
                                                          "--set",
                                                          "Margins=5,6",
                                                          "--set",
                                                          "ManualFeed=3",
                                                          "--set",
                                                          "MediaPosition=7",
                                                          "--set",
                                                          "NumCopies=8",
                                                          "--set",
                                                          "Orientation=9",
                                                          "--set",
                                                          "PageSize=240,160",
                                                          "--set",
                                                          "cupsMediaType=9"});
    RunResult result = run.Run(JobArgs("", raster), Ppd());
    std::vector<LogEntry> log = ParsedLog();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ErrorLines(result.err), "");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].level, "LOG_ALARM");
    EXPECT_EQ(log[0].message, "-----------------  log4z thread started!   ----------------------------");
    EXPECT_EQ(log[1].level, "LOG_ALARM");
    EXPECT_EQ(log[1].message, "logger id=0 key=Main name=cp path=" + FilterLogFolder() + " level=1 display=true");
    EXPECT_EQ(log[2].message, "StartDoc method in.");

    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        // The values come from three sources: the resolution option, the --set overrides, and the
        // writer's own page layout. The latter is consistent in itself: 3 colours of 8 bits make
        // 24 bits per pixel, and 2032 pixels of 3 bytes make 6096 bytes per line.
        const std::vector<std::string> expected = {
            StartLine(page),
            "Duplex = 2",
            "HWResolution = [ 300 600 ]",
            "ImagingBoundingBox = [ 1 2 3 4 ]",
            "Margins = [ 5 6 ]",
            "ManualFeed = 3",
            "MediaPosition = 7",
            "NumCopies = 8",
            "Orientation = 9",
            "PageSize = [ 240 160 ]",
            "cupsWidth = 2032",
            "cupsHeight = 656",
            "cupsMediaType = 9",
            "cupsBitsPerColor = 8",
            "cupsBitsPerPixel = 24",
            "cupsBytesPerLine = 6096",
            "cupsColorOrder = 0",
            "cupsColorSpace = 1",
            "cupsCompression = 0",
        };
        long first = IndexOf(log, "LOG_DEBUG", expected[0]);
        ASSERT_GE(first, 0);
        // Keeps the loop inside the log. The header lines must follow the start line without a
        // gap: if it stands at index 20, the entry at 21 has to be the Duplex line, and so on. A
        // log call added between them breaks this test.
        ASSERT_LE(static_cast<size_t>(first) + expected.size(), log.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(log[first + i].message, expected[i]);
            EXPECT_EQ(log[first + i].level, "LOG_DEBUG");
            EXPECT_EQ(log[first + i].file, "CardJob.cpp");
        }
    }
}

TEST_F(FilterProcess, SigtermStopsTheJobAfterThePageInHand)
{
    const std::string raster = run.MakeRaster("four.ras", {"--pages", "4"});
    run.Start(JobArgs("", raster), Ppd());
    // Waiting for the end of page 1 makes sure that the signal meets a job in the middle of its
    // page loop, with the handler installed.
    ASSERT_TRUE(FilterRun::WaitForLog(FinishLine(1), 20000));
    run.Signal(SIGTERM);
    RunResult result = run.Wait();
    std::vector<LogEntry> log = ParsedLog();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ErrorLines(result.err), "");
    // Page 2 may have begun before the signal arrives and is then finished, so its lines are not
    // checked. Page 3 is the first that must not start. The job has four pages, so a filter that
    // ignored the signal would be noticed.
    EXPECT_EQ(IndexOf(log, "LOG_DEBUG", StartLine(3)), -1);
    EXPECT_GE(IndexOf(log, "LOG_DEBUG", "EndDoc out and finish job"), 0);
}

// A SIGTERM that comes before the handler is installed (here held pending
// across exec) cancels the job like any other: no page, exit status 0.
TEST_F(FilterProcess, SigtermBeforeTheHandlerIsInstalledCancelsTheJob)
{
    const std::string raster = run.MakeRaster("two.ras", {"--pages", "2"});
    // The setting stays with the FilterRun until it is changed, so it is switched back after the
    // run.
    run.SendSigtermBeforeStart(true);
    RunResult result = run.Run(JobArgs("", raster), Ppd());
    run.SendSigtermBeforeStart(false);
    std::vector<LogEntry> log = ParsedLog();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);
    // The whole of standard error must be empty here, not just its ERROR lines, because a job
    // cancelled this early has nothing to report to CUPS.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(IndexOf(log, "LOG_DEBUG", StartLine(1)), -1);
    EXPECT_GE(IndexOf(log, "LOG_DEBUG", "EndDoc out and finish job"), 0);
}

TEST_F(FilterProcess, FailedJobsExitWithOneErrorLine)
{
    struct Case {
        const char* name;
        std::vector<std::string> writer;
        std::string options;
        std::string errorLine;
        bool commandsSent;
    };
    // The cases fail at successive stages: before a page exists, while page 1 is prepared, and
    // after the first command has gone to the printer. The last is therefore the one case with
    // data on standard output.
    const Case cases[] = {
        {"job without pages", {"--pages", "0"}, "", "ERROR: No pages were found.\n", false},
        {"unsupported ribbon", {}, "Rbn=Unknown", "ERROR: Page 1 could not be prepared for ribbon type 1\n", false},
        // The back channel is at end of file: the status query gets no answer, no card is started.
        {"printer gone", {}, "Bidi=On", "ERROR: The printer did not report a ready status\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run.Run(JobArgs(c.options, run.MakeRaster("job.ras", c.writer)), Ppd());
        std::vector<LogEntry> log = ParsedLog();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(ErrorLines(result.err), c.errorLine);
        EXPECT_EQ(result.out.empty(), !c.commandsSent);
        // A printer instance is created in the ribbon case alone. The name is compared with a
        // std::string because comparing two const char pointers would compare addresses rather
        // than text.
        EXPECT_EQ(CountOf(log, "Create printer :Velto"), c.name == std::string("unsupported ribbon") ? 1 : 0);
    }
}

// Run by hand or by a backend without a back channel, the filter may start
// with descriptors closed: the raster file must never become descriptor 3 and
// be read as printer replies. The back channel is then empty, and a job that
// waits for replies fails at its first status query.
TEST_F(FilterProcess, ClosedStandardDescriptorsAndBackChannelFailTheWaitNotReadTheRaster)
{
    const std::string raster = run.MakeRaster("job.ras", {});
    // The first list closes the back channel alone, the second the standard descriptors as well.
    // With low numbers free, an opened file gets the lowest one, which is how the raster could
    // land on descriptor 3.
    for (const std::vector<int>& closed : {std::vector<int>{3}, std::vector<int>{0, 1, 2, 3}}) {
        SCOPED_TRACE(closed.size());
        run.LeaveClosed(closed);
        RunResult result = run.Run(JobArgs("Bidi=On", raster), Ppd());
        std::vector<LogEntry> log = ParsedLog();
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 1);
        // With descriptor 2 closed there is nowhere to write the ERROR line, so nothing is
        // expected. The exit status and the log must show the failure instead.
        EXPECT_EQ(ErrorLines(result.err),
                  closed.size() == 1 ? "ERROR: The printer did not report a ready status\n" : "");
        // One failed read and one status query: the job gives up at the first missing answer and
        // does not ask again.
        EXPECT_EQ(CountOf(log, "Receive data failed (cupsBackChannelRead failed)"), 1);
        EXPECT_EQ(CountOf(log, "Get status"), 1);
    }
    run.LeaveClosed({});
}

TEST_F(FilterProcess, RejectsPagesItCannotPrintBeforeReadingThem)
{
    struct Case {
        std::vector<std::string> writer;
        std::string reason;
    };
    // The limits are tried from both sides. A width of 656 needs 656 x 3 = 1968 bytes per line, so
    // 1500 is too short, while 15000 is refused as too long. 4801 and 1201 are one past their
    // limits. 4294967000 would be -296 as a 32-bit int, yet must be reported unsigned. The cmy
    // case has the same bit counts and order as a printable page, so the colour space alone
    // decides it.
    const Case cases[] = {
        {{"--colorspace", "k"}, "only 24-bit chunked RGB is printable (bits per color 8, bits per pixel 8, order 0)"},
        {{"--bits", "16"}, "only 24-bit chunked RGB is printable (bits per color 16, bits per pixel 48, order 0)"},
        {{"--colorspace", "cmy"},
         "only 24-bit chunked RGB is printable (bits per color 8, bits per pixel 24, order 0)"},
        {{"--size", "5000x20"}, "page size 5000x20 pixels is outside 1..4800"},
        {{"--size", "20x4801"}, "page size 20x4801 pixels is outside 1..4800"},
        {{"--set", "cupsWidth=40000", "--size", "600x30"}, "page size 40000x30 pixels is outside 1..4800"},
        {{"--set", "cupsBytesPerLine=1500"}, "bytes per line 1500 do not fit a width of 656 pixels"},
        {{"--set", "cupsBytesPerLine=15000"}, "bytes per line 15000 do not fit a width of 656 pixels"},
        // A resolution that wraps negative as int, one that would fit the page
        // to a canvas of gigabytes, and none at all.
        {{"--size", "1x1", "--set", "HWResolution=4294967000,4294967000"},
         "resolution 4294967000x4294967000 dpi is outside 1..1200"},
        {{"--size", "30x30", "--set", "HWResolution=6000,6000"}, "resolution 6000x6000 dpi is outside 1..1200"},
        {{"--set", "HWResolution=300,1201"}, "resolution 300x1201 dpi is outside 1..1200"},
        {{"--set", "HWResolution=0,300"}, "resolution 0x300 dpi is outside 1..1200"},
        // Enumerated fields outside their enumerators.
        {{"--set", "cupsColorOrder=7"},
         "only 24-bit chunked RGB is printable (bits per color 8, bits per pixel 24, order 7)"},
        {{"--set", "cupsColorSpace=4000000000"},
         "only 24-bit chunked RGB is printable (bits per color 8, bits per pixel 24, order 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string raster = run.MakeRaster("bad.ras", c.writer);
        // Without a raster path the run would not test the damaged field at all, so the test ends
        // here.
        ASSERT_FALSE(raster.empty());
        RunResult result = run.Run(JobArgs("", raster), Ppd());
        std::vector<LogEntry> log = ParsedLog();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ErrorLines(result.err), "ERROR: Unsupported raster page 1: " + c.reason + "\n");
        EXPECT_GE(IndexOf(log, "LOG_ERROR", "Unsupported raster page 1: " + c.reason), 0);
    }
}

// libcups reports a damaged page header like the end of the stream: bytes
// after the last good page that are no valid header fail the job after the
// pages before them were printed.
TEST_F(FilterProcess, DamagedHeaderOfALaterPageFailsTheJob)
{
    const std::string onePage = FilterRun::ReadFile(run.MakeRaster("one.ras", {}));
    // The file must hold the sync word, one full header and some pixel data; otherwise the header
    // cut out below would be short and the offset used on it could lie outside the string.
    ASSERT_GT(onePage.size(), 4 + sizeof(cups_page_header2_t));
    // The raster writer writes in the machine's byte order, behind the 4-byte sync word.
    const std::string header = onePage.substr(4, sizeof(cups_page_header2_t));
    std::string noBits = header;
    const uint32_t zero = 0;
    // Overwrites the field with the same number of bytes, so the header keeps its length and the
    // other fields keep their offsets. Zero has the same bytes in either byte order.
    noBits.replace(offsetof(cups_page_header2_t, cupsBitsPerPixel), sizeof zero, reinterpret_cast<const char*>(&zero),
                   sizeof zero);
    const struct {
        const char* name;
        std::string tail;
    } cases[] = {
        {"no bits per pixel", noBits},
        {"header cut short", header.substr(0, 100)},
        {"stray bytes", std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Page 1 is left whole and the tail takes the place where the header of page 2 would
        // start, so the damage is met after a good page.
        const std::string raster = run.WriteFile("damaged.ras", onePage + c.tail);
        RunResult result = run.Run(JobArgs("", raster), Ppd());
        std::vector<LogEntry> log = ParsedLog();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(ErrorLines(result.err), "ERROR: The raster header of page 2 is damaged\n");
        EXPECT_FALSE(result.out.empty()) << "page 1 was printed";
        EXPECT_GT(IndexOf(log, "LOG_ERROR", "The raster header of page 2 is damaged."),
                  IndexOf(log, "LOG_DEBUG", FinishLine(1)));
        EXPECT_EQ(IndexOf(log, "LOG_DEBUG", StartLine(2)), -1);
    }
}

TEST_F(FilterProcess, DuplexJobPrintsItsLoneLastPageAtTheEnd)
{
    const std::string raster = run.MakeRaster("three.ras", {"--pages", "3"});
    RunResult result = run.Run(JobArgs("DualSidePrinting=On", raster), Ppd());
    std::vector<LogEntry> log = ParsedLog();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ErrorLines(result.err), "");
    // Three pages make two cards: pages 1 and 2 share the first, page 3 is alone on the second.
    // The first instance is deleted in the page loop, hence a count of 1 for that line, and the
    // second card is printed after page 3 has finished and before the job ends.
    EXPECT_EQ(CountOf(log, "Create printer :Velto"), 2);
    EXPECT_EQ(CountOf(log, "EndPage Delete printer instance."), 1);
    long lastCard = IndexOf(log, "LOG_DEBUG", "Only one page but selected duplex, print last page");
    EXPECT_GT(lastCard, IndexOf(log, "LOG_DEBUG", FinishLine(3)));
    EXPECT_GT(IndexOf(log, "LOG_DEBUG", "EndDoc out and finish job"), lastCard);
}

// A job that starts while another still writes the log keeps its lines in a
// file of its own: neither job's log is cut short or mixed with the other's.
TEST_F(FilterProcess, TwoJobsAtOnceKeepBothLogsWhole)
{
    const std::string ownLog = FilterLogFolder() + "cp-43.log";
    // The second job names its log after its job id, 43. A file left by an earlier run is removed
    // so that the text read below comes from this one.
    unlink(ownLog.c_str());
    const std::string raster = run.MakeRaster("three.ras", {"--pages", "3"});
    run.Start(JobArgs("", raster), Ppd());
    // The first job must already be writing its log when the second starts, or the second would
    // have no reason to use a file of its own.
    ASSERT_TRUE(FilterRun::WaitForLog(FinishLine(1), 20000));
    FilterRun second;
    second.Start({"43", "tester", "card", "1", "", raster}, Ppd(), "/dev/null", true);
    RunResult secondResult = second.Wait();
    RunResult firstResult = run.Wait();
    EXPECT_EQ(ErrorLines(firstResult.err) + ErrorLines(secondResult.err), "");

    const std::string first = FilterRun::Log();
    const std::string other = FilterRun::ReadFile(ownLog);
    unlink(ownLog.c_str());
    for (const std::string* log : {&first, &other}) {
        EXPECT_NE(log->substr(0, log->find('\n')).find("log4z thread started!"), std::string::npos) << *log;
        // Both jobs print the same raster with the same options, so whole logs have equally many
        // lines. A line lost from one or written to the other changes the counts.
        EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), std::count(first.begin(), first.end(), '\n'));
        EXPECT_NE(log->find(FinishLine(3)), std::string::npos);
        EXPECT_NE(log->find("EndDoc out and finish job"), std::string::npos);
    }
    EXPECT_NE(first.find("Job id is:42"), std::string::npos);
    EXPECT_EQ(first.find("Job id is:43"), std::string::npos);
    EXPECT_NE(other.find("Job id is:43"), std::string::npos);
    EXPECT_EQ(other.find("Job id is:42"), std::string::npos);
}

// With the log folder unusable, the log lines reach CUPS as DEBUG lines.
TEST_F(FilterProcess, UnusableLogFolderSendsTheLinesToCupsAsDebugLines)
{
    std::string folder = FilterLogFolder();
    // The folder name ends in a slash, as the log path built from it in the test above shows. It
    // is dropped because a plain file is to take this name.
    folder.pop_back();
    const std::string aside = run.Dir() + "/cvcp_log.aside";
    // rename does not work across file systems, so the run's directory has to be on the same one
    // as the log folder.
    ASSERT_EQ(rename(folder.c_str(), aside.c_str()), 0);
    // A plain file where the folder belongs: no log file can be made.
    run.WriteFile("blocker", "");
    ASSERT_EQ(rename((run.Dir() + "/blocker").c_str(), folder.c_str()), 0);
    const std::string raster = run.MakeRaster("one.ras", {"--pages", "1"});
    RunResult result = run.Run(JobArgs("", raster), Ppd());
    // The blocking file has to go first, since a folder cannot be renamed onto a plain file. The
    // folder is put back before the results are checked, so later tests find it whatever the
    // outcome here.
    unlink(folder.c_str());
    ASSERT_EQ(rename(aside.c_str(), folder.c_str()), 0);

    EXPECT_EQ(result.status, 0) << result.err;
    // A log line passed to CUPS keeps its full format, its own level included, behind the DEBUG
    // prefix. The search is not anchored to the whole text because other lines surround it.
    const std::regex debugLine(R"(DEBUG: \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[\d{4,}\] LOG_DEBUG )"
                               R"(EndDoc out and finish job RasterProc\.cpp:\d+\n)");
    EXPECT_TRUE(std::regex_search(result.err, debugLine)) << result.err;
    EXPECT_NE(result.err.find("log4z thread started!"), std::string::npos);
    // CUPS reads PAGE lines for its accounting: page number, then copies. They must still come
    // through as lines of their own among the DEBUG output.
    EXPECT_NE(result.err.find("PAGE: 1 1\n"), std::string::npos);
}

}  // namespace
