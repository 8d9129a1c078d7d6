// Faults of the printer, the back channel, the backend and the raster input,
// with the real filter and the virtual printer: every job ends, either with the
// whole card or with one "ERROR:" line and exit status 1 (a cancelled job with
// exit status 0), and a card that was not finished is never ejected.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "CardOrder.h"
#include "FilterJob.h"

using namespace cardorder;

namespace {

// A Velto simplex card with the colour bars, replies on: status, feed, colour
// area, Yellow, Magenta, Cyan, black area, Black, overlay area, OverCort,
// eject, status (commands 1 to 12).
FilterJob VeltoJob(const std::string& faults, const std::string& options = "Bidi=True")
{
    FilterJob job;
    job.model = "velto";
    job.options = options;
    job.faults = faults;
    job.rasterArgs = {"--pages", "1", "--pattern", "bars"};
    return job;
}

Lines VeltoCard()
{
    return Card({"feed", Panels(PRINTER_VELTO, RBN_YMCKO), "eject"});
}

std::string Describe(const FilterOutcome& out)
{
    return out.setupError + DescribeViolations(out.decoded) + out.stderrText;
}

bool Ejected(const FilterOutcome& out)
{
    return std::find(out.decoded.summary.begin(), out.decoded.summary.end(), "eject") != out.decoded.summary.end();
}

struct FaultCase {
    const char* name;
    FilterJob job;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

// ---- replies that come in pieces, twice or late: the card is printed ----------

class RepliesThatArriveOddly : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RepliesThatArriveOddly, StillGiveTheWholeCard)
{
    const FilterOutcome out = RunFilterJob(GetParam().job);
    ASSERT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 0) << Describe(out);
    EXPECT_EQ(ErrorLines(out.stderrText), "");
    const Lines card =
        GetParam().job.model == "nimsa"
            ? Card({"feed", "card type 0", Panels(PRINTER_NIMSA, RBN_YMCKO_HALF), "transfer", "eject", "card type 1"})
            : VeltoCard();
    EXPECT_EQ(CardSummaries(out.decoded), std::vector<Lines>{card});
    EXPECT_EQ(Matching(out.decoded.summary, "status"), (Lines{"status", "status"})) << "the printer was ready at once";
}

FilterJob NimsaJob(const std::string& faults)
{
    FilterJob job;
    job.model = "nimsa";
    job.options = "Bidi=True";
    job.faults = faults;
    job.rasterArgs = {"--pages", "1", "--pattern", "bars", "--resolution", "600x600"};
    return job;
}

INSTANTIATE_TEST_SUITE_P(Filter, RepliesThatArriveOddly,
                         ::testing::Values(FaultCase{"status block in two pieces", VeltoJob("split=1:17")},
                                           FaultCase{"last status block cut before its last byte",
                                                     VeltoJob("split=12:39")},
                                           FaultCase{"feed reply in two pieces", VeltoJob("split=2:3")},
                                           FaultCase{"framed reply in two pieces", NimsaJob("split=2:11")},
                                           FaultCase{"status block twice", VeltoJob("double=1")},
                                           FaultCase{"panel reply twice", VeltoJob("double=4")},
                                           FaultCase{"reply two seconds late", VeltoJob("late=4:2000")}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// ---- no reply, or a short one, at each kind of awaited command -------------------
// Each job waits out the 15-second reply timeout, so they run side by side (the
// checks do not read the shared log file).

TEST(MissingReplies, FailTheJobAtTheCommandThatWaitedWithoutEject)
{
    const struct {
        const char* name;
        const char* faults;
        Lines sent;  // the whole stream: nothing follows the command that got no answer
    } cases[] = {
        {"first status query", "noreply=1", {"status"}},
        {"colour area", "noreply=3", {"status", "feed", "colour area"}},
        {"panel", "noreply=4", {"status", "feed", "colour area", "Yellow"}},
        {"eject, short reply", "short=11:4", Lines{}},
        {"status after the card", "noreply=12", Lines{}},
    };
    std::vector<std::future<FilterOutcome>> runs;
    for (const auto& c : cases) {
        runs.push_back(std::async(std::launch::async, [&c] { return RunFilterJob(VeltoJob(c.faults)); }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const FilterOutcome out = runs[i].get();
        ASSERT_TRUE(out.setupError.empty()) << out.setupError;
        EXPECT_EQ(out.exitStatus, 1) << Describe(out);
        const std::string errors = ErrorLines(out.stderrText);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << out.stderrText;
        if (!cases[i].sent.empty()) {
            EXPECT_EQ(out.decoded.summary, cases[i].sent);
            EXPECT_FALSE(Ejected(out));
        } else {
            // The card itself was complete; the job fails at the eject's reply or at the status after it.
            EXPECT_EQ(CardSummaries(out.decoded), std::vector<Lines>{VeltoCard()});
        }
    }
}

// ---- the backend and the raster input ---------------------------------------------

TEST(BrokenJobs, BackendOrRasterFaultsEndTheJobWithOneErrorLine)
{
    FilterJob backendGone = VeltoJob("stopread=2", "");
    FilterJob backChannelGone = VeltoJob("close=2");
    FilterJob cutRaster = VeltoJob("", "");
    cutRaster.rasterArgs = {"--pages", "2", "--pattern", "bars"};
    cutRaster.rasterKept = 0.75;  // page 2 ends halfway through its pixels
    FilterJob noPages = VeltoJob("", "");
    noPages.rasterArgs = {"--pages", "0"};
    FilterJob emptyFile = VeltoJob("", "");
    emptyFile.rasterKept = 0.0;
    const struct {
        const char* name;
        FilterJob job;
        std::string error;
        size_t cards;  // cards whose commands reached the printer
    } cases[] = {
        {"backend gone in the middle of a panel", backendGone,
         "ERROR: Printing page 1 failed: the printer did not accept a command\n", 1},
        {"back channel gone before the feed's reply", backChannelGone,
         "ERROR: Printing page 1 failed: the printer did not accept a command\n", 1},
        {"raster cut in the middle of page 2", cutRaster, "ERROR: Unable to read the pixels of page 2\n", 1},
        {"job without pages", noPages, "ERROR: No pages were found.\n", 0},
        {"empty raster file", emptyFile, "ERROR: Unable to read the raster stream\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterOutcome out = RunFilterJob(c.job);
        ASSERT_TRUE(out.setupError.empty()) << out.setupError;
        EXPECT_EQ(out.exitStatus, 1) << Describe(out);
        EXPECT_EQ(ErrorLines(out.stderrText), c.error);
        EXPECT_EQ(out.decoded.cards.size(), c.cards);
        if (c.name == std::string("raster cut in the middle of page 2")) {
            EXPECT_EQ(CardSummaries(out.decoded), std::vector<Lines>{VeltoCard()}) << "page 1 is printed";
        } else {
            EXPECT_FALSE(Ejected(out));
        }
    }
}

// ---- SIGTERM while the printer holds the job up --------------------------------------

TEST(CancelledJobs, SigtermEndsAJobHeldUpByThePrinter)
{
    // The printer reports an error for ever: the filter polls until SIGTERM.
    FilterJob errorForever = VeltoJob("");
    errorForever.status = "error";
    errorForever.sigtermAfter = "Error status: ";
    // The printer stops reading after the feed: the filter's panel write blocks.
    FilterJob stalled = VeltoJob("stall=1", "");
    stalled.sigtermAfter = "Send Yellow color command";
    const struct {
        const char* name;
        FilterJob job;
        Lines first;  // the stream begins with these commands
    } cases[] = {
        {"error status for ever", errorForever, {"status"}},
        {"printer stopped reading", stalled, {"feed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterOutcome out = RunFilterJob(c.job);
        ASSERT_TRUE(out.setupError.empty()) << out.setupError;
        EXPECT_EQ(out.exitStatus, 0) << Describe(out);
        EXPECT_EQ(ErrorLines(out.stderrText), "");
        ASSERT_GE(out.decoded.summary.size(), c.first.size());
        EXPECT_EQ(Lines(out.decoded.summary.begin(), out.decoded.summary.begin() + c.first.size()), c.first);
        EXPECT_FALSE(Ejected(out));
    }
}

}  // namespace
