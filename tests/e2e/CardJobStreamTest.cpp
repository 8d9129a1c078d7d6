// The card job fed pages inside this process, the way a second front end
// drives it, writes the same command stream and the same queue messages as the
// filter process does for the same raster and options; several jobs in one
// process each start as a fresh filter process would.

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CardJob.h"
#include "ChildProcess.h"
#include "Command/Channel.h"
#include "TestSupport.h"
#include "FilterJob.h"
#include "Job/JobInfo.h"
#include "Job/PpdOptions.h"
#include "Log/CupsReport.h"
#include "TempDir.h"
#include "common.h"

namespace {

// Keeps every byte written; no printer answers. The job counts as cancelled
// once cancelAfterBytes have been written.
class MemoryChannel : public Channel {
public:
    explicit MemoryChannel(size_t cancelAfter = SIZE_MAX) : cancelAfterBytes(cancelAfter) {}
    // As the real channels, it takes nothing more once the job is cancelled.
    bool Write(const unsigned char* data, size_t len) override
    {
        if (Cancelled()) {
            return false;
        }
        bytes.insert(bytes.end(), data, data + len);
        return true;
    }
    bool Flush() override { return true; }
    ssize_t Read(unsigned char*, size_t, double) override { return 0; }
    void DiscardPending() override {}
    bool Cancelled() override { return bytes.size() >= cancelAfterBytes; }

    std::vector<uint8_t> bytes;
    size_t cancelAfterBytes;
};

struct InProcessRun {
    std::vector<uint8_t> stream;
    std::string messages;  // the queue messages, one line each
    std::string failure;
    int pages = 0;
};

bool WriteRaster(const std::vector<std::string>& args, const std::string& path)
{
    testsupport::ChildSetup writer;
    writer.program = RASTERWRITER_EXE;
    writer.argv = {RASTERWRITER_EXE};
    writer.argv.insert(writer.argv.end(), args.begin(), args.end());
    writer.argv.push_back(path);
    return testsupport::ChildProcess::Run(writer).Succeeded();
}

// The filter's page loop, with the settings read from the PPD as the filter
// reads them and every page handed over whole.
InProcessRun RunCardJob(const std::string& ppdPath, const std::string& options, const std::string& raster,
                        size_t cancelAfterBytes = SIZE_MAX)
{
    InProcessRun run;
    CancelFlag::Clear();
    CupsReport::Reset();
    CupsReport::SetSink([&run](const std::string& line) { run.messages += line + "\n"; });

    PpdOptions ppd(ppdPath.c_str());
    EXPECT_TRUE(ppd.IsOpen()) << ppd.Error();
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &parsed);
    ppd.Mark(count, parsed);
    cupsFreeOptions(count, parsed);
    JobInfo settings;
    settings.Initialize(ppd.Get(), "1");

    MemoryChannel channel(cancelAfterBytes);
    {
        CardJob job(settings, channel);
        const int fd = open(raster.c_str(), O_RDONLY);
        cups_raster_t* stream = cupsRasterOpen(fd, CUPS_RASTER_READ);
        cups_page_header2_t header;
        std::vector<unsigned char> pixels;
        while (!job.Stopped() && cupsRasterReadHeader2(stream, &header) != 0) {
            if (!job.StartPage(header)) {
                break;
            }
            pixels.assign(size_t{header.cupsBytesPerLine} * header.cupsHeight, 0);
            EXPECT_NE(cupsRasterReadPixels(stream, pixels.data(), static_cast<unsigned>(pixels.size())), 0u);
            job.PrintPage(pixels.data(), pixels.size());
            job.EndPage();
        }
        job.EndDoc();
        cupsRasterClose(stream);
        close(fd);
        run.failure = job.FailureReason();
        run.pages = job.Pages();
    }
    CupsReport::SetSink(nullptr);
    run.stream = channel.bytes;
    return run;
}

// The filter's standard error without the lines only a process writes.
std::string QueueMessages(const std::string& stderrText)
{
    std::istringstream lines(stderrText);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("INFO:", 0) == 0 || line.rfind("WARNING:", 0) == 0 || line.rfind("STATE:", 0) == 0 ||
            line.rfind("PAGE:", 0) == 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

struct StreamCase {
    const char* model;
    const char* options;
    std::vector<std::string> raster;
    int jobs;  // run one after another in this process
    int pages;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.model << " " << c.options;
}

class CardJobStream : public ::testing::TestWithParam<StreamCase> {};

}  // namespace

TEST_P(CardJobStream, EqualsTheFilterProcessStream)
{
    const StreamCase& c = GetParam();
    FilterJob filter;
    filter.model = c.model;
    filter.options = c.options;
    filter.rasterArgs = c.raster;
    const FilterOutcome expected = RunFilterJob(filter);
    ASSERT_TRUE(expected.setupError.empty()) << expected.setupError;
    ASSERT_EQ(expected.exitStatus, 0) << expected.stderrText;
    ASSERT_TRUE(expected.decoded.ok);
    ASSERT_FALSE(expected.stream.empty());

    const testsupport::TempDir dir("cvcp_cardjob");
    const std::string raster = dir.file("job.ras");
    ASSERT_TRUE(WriteRaster(c.raster, raster));
    for (int job = 1; job <= c.jobs; ++job) {
        SCOPED_TRACE("job " + std::to_string(job) + " of the process");
        const InProcessRun run = RunCardJob(ModelPpd(c.model), c.options, raster);
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(run.pages, c.pages);
        EXPECT_TRUE(run.stream == expected.stream)
            << run.stream.size() << " bytes in the process, " << expected.stream.size() << " from the filter";
        EXPECT_EQ(run.messages, QueueMessages(expected.stderrText));
    }
}

// A duplex job of three pages ends with a card whose back never came; each of
// the two jobs of the process numbers its frames from 0, as a filter process.
INSTANTIATE_TEST_SUITE_P(
    Models, CardJobStream,
    ::testing::Values(StreamCase{"nimsa",
                                 "Rbn=YMCKOHalf DualSidePrinting=Duplex",
                                 {"--pages", "3", "--pattern", "bars,gradient,checker", "--resolution", "600x600"},
                                 2,
                                 3},
                      StreamCase{"veltorw", "Erase=White", {"--pages", "1", "--pattern", "checker"}, 1, 1},
                      StreamCase{"brimo", "Rbn=YMCKO", {"--pages", "1", "--pattern", "gradient"}, 1, 1}));

// The header checks and the size of the pixels hold for every front end: a
// page that cannot be printed fails the job with its reason, and nothing
// reaches the printer.
TEST(CardJobPages, APageThatCannotBePrintedFailsTheJobBeforeAnyByteIsSent)
{
    struct Case {
        const char* what;
        std::function<void(cups_page_header2_t&)> change;
        size_t missingBytes;
        const char* failure;
    };
    const Case cases[] = {
        {"16 bits per colour",
         [](cups_page_header2_t& h) {
             h.cupsBitsPerColor = 16;
             h.cupsBitsPerPixel = 48;
             h.cupsBytesPerLine = h.cupsWidth * 6;
         },
         0,
         "Unsupported raster page 1: only 24-bit chunked RGB is printable (bits per color 16, bits per pixel 48, "
         "order 0)"},
        {"too wide", [](cups_page_header2_t& h) { h.cupsWidth = 5000; }, 0,
         "Unsupported raster page 1: page size 5000x1016 pixels is outside 1..4800"},
        {"pixels short of the page", [](cups_page_header2_t&) {}, 1, "Unable to read the pixels of page 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CancelFlag::Clear();
        CupsReport::SetSink([](const std::string&) {});
        PpdOptions ppd(ModelPpd("velto").c_str());
        ppd.Mark(0, nullptr);
        JobInfo settings;
        settings.Initialize(ppd.Get(), "1");
        MemoryChannel channel;
        CardJob job(settings, channel);

        cups_page_header2_t header = testsupport::MakeRgbHeader(656, 1016, 300);
        c.change(header);
        const std::vector<unsigned char> pixels(size_t{header.cupsBytesPerLine} * header.cupsHeight - c.missingBytes,
                                                255);
        ASSERT_TRUE(job.StartPage(header));
        EXPECT_FALSE(job.PrintPage(pixels.data(), pixels.size()));
        EXPECT_TRUE(job.Stopped());
        EXPECT_FALSE(job.EndPage());
        job.EndDoc();
        CupsReport::SetSink(nullptr);
        EXPECT_EQ(job.FailureReason(), c.failure);
        EXPECT_TRUE(channel.bytes.empty());
    }
}

// Two card jobs on two threads of one process, as two printers of the
// Printer Application: each writes the stream it writes alone and reports
// only its own queue messages, and cancelling one ends that one only.
TEST(CardJobThreads, TwoJobsAtOnceKeepTheirStreamsMessagesAndCancellationApart)
{
    const testsupport::TempDir dir("cvcp_cardjob");
    const std::string veltoRaster = dir.file("velto.ras");
    const std::string nimsaRaster = dir.file("nimsa.ras");
    ASSERT_TRUE(WriteRaster({"--pages", "2", "--pattern", "bars,gradient"}, veltoRaster));
    ASSERT_TRUE(WriteRaster({"--pages", "2", "--pattern", "bars,checker", "--resolution", "600x600"}, nimsaRaster));
    const std::string veltoOptions = "DualSidePrinting=Duplex";
    const std::string nimsaOptions = "Rbn=YMCKOHalf DualSidePrinting=Duplex";
    const InProcessRun veltoAlone = RunCardJob(ModelPpd("velto"), veltoOptions, veltoRaster);
    const InProcessRun nimsaAlone = RunCardJob(ModelPpd("nimsa"), nimsaOptions, nimsaRaster);
    ASSERT_FALSE(veltoAlone.stream.empty());
    ASSERT_FALSE(nimsaAlone.stream.empty());

    for (const bool cancelVelto : {false, true}) {
        SCOPED_TRACE(cancelVelto ? "the Velto job cancelled" : "both jobs print");
        const size_t cancelAt = cancelVelto ? veltoAlone.stream.size() / 3 : SIZE_MAX;
        std::vector<InProcessRun> velto(3);
        std::vector<InProcessRun> nimsa(3);
        auto runJobs = [](std::vector<InProcessRun>& runs, const std::string& ppd, const std::string& options,
                          const std::string& raster, size_t cancelAfter) {
            CupsReport::JobState report;
            const CupsReport::Scope scope(report);
            for (InProcessRun& run : runs) {
                run = RunCardJob(ppd, options, raster, cancelAfter);
            }
        };
        std::thread first(runJobs, std::ref(velto), ModelPpd("velto"), veltoOptions, veltoRaster, cancelAt);
        std::thread second(runJobs, std::ref(nimsa), ModelPpd("nimsa"), nimsaOptions, nimsaRaster, SIZE_MAX);
        first.join();
        second.join();
        for (const InProcessRun& run : nimsa) {
            EXPECT_TRUE(run.stream == nimsaAlone.stream);
            EXPECT_EQ(run.messages, nimsaAlone.messages);
        }
        for (const InProcessRun& run : velto) {
            EXPECT_EQ(run.failure, "");
            if (cancelVelto) {
                EXPECT_LT(run.stream.size(), veltoAlone.stream.size());
                EXPECT_TRUE(std::equal(run.stream.begin(), run.stream.end(), veltoAlone.stream.begin()));
            } else {
                EXPECT_TRUE(run.stream == veltoAlone.stream);
                EXPECT_EQ(run.messages, veltoAlone.messages);
            }
        }
    }
}
