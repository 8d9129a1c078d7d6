// What the filter tells the CUPS scheduler on standard error while the real
// filter prints on the virtual printer: progress, the printer's state while
// the job waits, impressions, and warnings about cards that would lose colour.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CardOrder.h"
#include "FilterJob.h"

using namespace cardorder;

namespace {

using Messages = std::vector<std::string>;

// The scheduler's lines of a run, without the DEBUG lines (none are expected
// while the log file is usable, but they would not change what the queue shows).
Messages SchedulerLines(const std::string& stderrText)
{
    Messages lines;
    std::istringstream in(stderrText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("DEBUG:", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

Messages LinesStartingWith(const Messages& lines, const std::string& prefix)
{
    Messages found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

std::vector<std::string> Raster300(int pages, const std::string& patterns = "bars")
{
    return {"--pages", std::to_string(pages), "--pattern", patterns, "--resolution", "300x300"};
}

// A job of the given pages of colour bars at 300 dpi.
FilterJob CardJob(const std::string& model, const std::string& options, int pages = 1)
{
    FilterJob job;
    job.model = model;
    job.options = options;
    job.rasterArgs = Raster300(pages);
    return job;
}

FilterOutcome RunCompleted(FilterJob job)
{
    FilterOutcome out = RunFilterJob(job);
    EXPECT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 0) << out.stderrText;
    return out;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A printer that reports an error for three polls: the queue gets a reason and
// the status values, both cleared when the printer is ready again.
TEST(CupsMessages, PrinterErrorSetsAReasonAndClearsItWhenReady)
{
    FilterJob job = CardJob("velto", "Bidi=True");
    job.status = "3*error=45000101, ready";
    const FilterOutcome out = RunCompleted(job);
    EXPECT_EQ(SchedulerLines(out.stderrText),
              (Messages{
                  "INFO: Waiting for the printer",
                  "STATE: +com.corvale-printer-error",
                  "INFO: The printer reports an error (error status 0x45000101, main status 0x4d000201, "
                  "warning status 0x57000000); the job goes on when it is cleared",
                  "INFO: The printer is ready",
                  "STATE: -com.corvale-printer-error",
                  "INFO: Printing card 1 (front)",
                  "PAGE: 1 1",
                  "INFO: Waiting for the printer",
              }));
    EXPECT_EQ(CardSummaries(out.decoded).size(), 1u);
}

// Each waiting state has its own reason; a change of state replaces the reason.
TEST(CupsMessages, NotReadyThenFullBufferChangeTheReason)
{
    FilterJob job = CardJob("velto", "Bidi=True");
    job.status = "notready, buffer=1, ready";
    const FilterOutcome out = RunCompleted(job);
    const Messages lines = SchedulerLines(out.stderrText);
    ASSERT_GE(lines.size(), 8u) << out.stderrText;
    EXPECT_EQ(Messages(lines.begin(), lines.begin() + 6),
              (Messages{
                  "INFO: Waiting for the printer",
                  "STATE: +com.corvale-not-ready-report",
                  "INFO: Waiting for the printer: not ready (main status 0x4d000101)",
                  "STATE: -com.corvale-not-ready-report",
                  "STATE: +com.corvale-buffer-full-report",
                  "INFO: Waiting for the printer: its buffer is full (remaining buffer 1)",
              }));
    EXPECT_EQ(Messages(lines.begin() + 6, lines.begin() + 8),
              (Messages{"INFO: The printer is ready", "STATE: -com.corvale-buffer-full-report"}));
}

// One impression per printed side, and progress per card side.
struct ImpressionCase {
    const char* name;
    std::string options;
    int pages;
    Messages messages;
};

void PrintTo(const ImpressionCase& c, std::ostream* os)
{
    *os << c.name;
}

class Impressions : public ::testing::TestWithParam<ImpressionCase> {};

TEST_P(Impressions, OnePagePerPrintedSide)
{
    const ImpressionCase& c = GetParam();
    FilterJob job = CardJob("velto", c.options, c.pages);
    const FilterOutcome out = RunCompleted(job);
    EXPECT_EQ(SchedulerLines(out.stderrText), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Filter, Impressions,
    ::testing::Values(
        ImpressionCase{"Simplex",
                       "",
                       2,
                       {"INFO: Printing card 1 (front)", "PAGE: 1 1", "INFO: Printing card 2 (front)", "PAGE: 2 1"}},
        ImpressionCase{"Duplex",
                       "DualSidePrinting=Duplex",
                       2,
                       {"INFO: Printing card 1 (front)", "INFO: Printing card 1 (back)", "PAGE: 1 1", "PAGE: 2 1"}},
        ImpressionCase{"ThreePageDuplex",
                       "DualSidePrinting=Duplex",
                       3,
                       {"INFO: Printing card 1 (front)", "INFO: Printing card 1 (back)", "PAGE: 1 1", "PAGE: 2 1",
                        "INFO: Printing card 2 (front)", "PAGE: 3 1"}}),
    [](const ::testing::TestParamInfo<ImpressionCase>& info) { return std::string(info.param.name); });

// A failed card counts no impression.
TEST(CupsMessages, FailedCardCountsNoImpression)
{
    FilterJob job = CardJob("velto", "Bidi=True");
    job.faults = "noreply=2";
    const FilterOutcome out = RunFilterJob(job);
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_TRUE(LinesStartingWith(SchedulerLines(out.stderrText), "PAGE:").empty()) << out.stderrText;
}

// Brimo: an erase pattern covering the whole card leaves the colour panels
// empty, which the user hears about; the queue defaults print colour.
TEST(CupsMessages, BrimoWholeCardAreaWarnsThatNoColourIsPrinted)
{
    FilterJob job = CardJob("brimo", "Erase=Black");
    const FilterOutcome out = RunCompleted(job);
    EXPECT_EQ(LinesStartingWith(SchedulerLines(out.stderrText), "WARNING:"),
              (Messages{"WARNING: Page 1 (front): the rewritable area covers the whole card, so no colour is "
                        "printed; choose the erase pattern of the card stock (Erase)"}));
    EXPECT_TRUE(
        Has(out.log, "LOG_ERROR Page 1 (front): the rewritable area covers the whole card, no colour is printed"))
        << out.log;
}

TEST(CupsMessages, BrimoDefaultsPrintColourWithoutWarning)
{
    FilterJob job = CardJob("brimo", "");
    const FilterOutcome out = RunCompleted(job);
    EXPECT_TRUE(LinesStartingWith(SchedulerLines(out.stderrText), "WARNING:").empty()) << out.stderrText;
    EXPECT_EQ(CardSummaries(out.decoded),
              (std::vector<Lines>{Card({"feed", Panels(PRINTER_BRIMO, RBN_YMCKO), BrimoRW(), "eject"})}));
}

// A filter whose model data folder does not exist: the job still prints, and
// says once per file what it lacks.
TEST(CupsMessages, MissingModelDataIsReportedOncePerFile)
{
    FilterJob job = CardJob("velto", "DualSidePrinting=Duplex", 2);
    job.filter = FILTER_NODATA_EXE;
    const FilterOutcome out = RunCompleted(job);
    const std::string folder = NODATA_ROOT "velto_driver/bin/";
    const std::string colour = ": the page prints without colour management";
    const std::string black = ": every black pixel prints with the black panel";
    EXPECT_EQ(LinesStartingWith(SchedulerLines(out.stderrText), "WARNING:"),
              (Messages{
                  "WARNING: Model data file " + folder + "kValid.bmp is missing" + black,
                  "WARNING: Model data file " + folder + "sRGB.icc is missing" + colour,
                  "WARNING: Model data file " + folder + "cms.icc is missing" + colour,
                  "WARNING: Model data file " + folder + "kValidR.bmp is missing" + black,
              }));
    EXPECT_TRUE(Has(out.log, "LOG_ERROR Model data file " + folder + "cms.icc is missing" + colour)) << out.log;
    EXPECT_EQ(CardSummaries(out.decoded).size(), 1u);
}

}  // namespace
