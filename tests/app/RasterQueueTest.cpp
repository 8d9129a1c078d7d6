// Raster jobs wait in the queue like any document. Ten clients that send a
// PWG raster card each to one printer at once are all taken (none is turned
// away busy), every job prints, and the printer's history holds those ten
// jobs and no other. Jobs held and then released together, raster and PNG
// alike, print in the order they were sent.

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"

namespace {

const char* const kPrinter = "cards";

class RasterQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Ready()) << server.Log();
        ASSERT_TRUE(server.AddPrinter(kPrinter, "cardsim:/velto", "corvale_velto")) << server.Log();
        raster = server.SampleRaster("velto");
        png = server.Dir().file("picture.png");
        ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    }

    std::string Uri() const { return server.PrinterUri(kPrinter); }

    // The ids of every job in the printer's history, in any state.
    std::vector<int> History() const
    {
        const IppRun run = server.Ipptool(Uri(), "all-jobs.test");
        EXPECT_TRUE(run.passed) << run.output;
        const std::regex id("job-id \\(integer\\) = ([0-9]+)");
        std::vector<int> ids;
        for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), id); it != std::sregex_iterator();
             ++it) {
            ids.push_back(std::atoi((*it)[1].str().c_str()));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    bool PrinterOperation(const std::string& operation) const
    {
        const IppRun run = server.Ipptool(Uri(), "printer-operation.test", {{"operation", operation}});
        EXPECT_TRUE(run.passed) << run.output;
        return run.passed;
    }

    // Sends the i-th document of a batch (raster and PNG in turn) without
    // waiting; its job id, or 0.
    int Send(int i, const char* testFile) const
    {
        const bool sendsRaster = i % 2 == 0;
        const IppRun run = server.Ipptool(
            Uri(), testFile,
            {{"file", sendsRaster ? raster : png}, {"format", sendsRaster ? "image/pwg-raster" : "image/png"}});
        EXPECT_TRUE(run.passed) << run.output << server.Log();
        return std::atoi(run.Value("job-id").c_str());
    }

    void ExpectAllHeld(const std::vector<int>& jobs) const
    {
        for (int job : jobs) {
            EXPECT_TRUE(server.JobState(kPrinter, job, 4, "/./").passed) << "job " << job << " is not held";
        }
    }

    // When the virtual printer last wrote the job's stream, in nanoseconds; -1 if it has none.
    long long StreamWritten(int job) const
    {
        struct stat info;
        if (stat((server.JobFolder(kPrinter, job) + "/stream.bin").c_str(), &info) != 0 || info.st_size == 0) {
            return -1;
        }
        return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    }

    void ExpectPrintedInOrder(const std::vector<int>& jobs) const
    {
        long long previous = 0;
        for (int job : jobs) {
            SCOPED_TRACE("job " + std::to_string(job));
            const IppRun printed = server.JobState(kPrinter, job, 9, "/The job is printed/");
            ASSERT_TRUE(printed.passed) << printed.output << server.Log();
            const long long written = StreamWritten(job);
            EXPECT_GT(written, previous) << "printed before an older job";
            previous = written;
        }
    }

    AppServer server;
    std::string raster;
    std::string png;
};

TEST_F(RasterQueueTest, TenRasterClientsAtOnceAreAllTakenAndPrintedWithoutExtraJobs)
{
    const int clients = 10;
    std::mutex lock;
    std::vector<int> jobs;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&] {
            const IppRun run =
                server.Ipptool(Uri(), "submit-job.test", {{"file", raster}, {"format", "image/pwg-raster"}});
            std::lock_guard<std::mutex> hold(lock);
            if (run.passed) {
                jobs.push_back(std::atoi(run.Value("job-id").c_str()));
            } else {
                failures.push_back(run.output);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.size(), 0u) << (failures.empty() ? "" : failures.front());
    ASSERT_EQ(jobs.size(), static_cast<size_t>(clients));

    for (int job : jobs) {
        const IppRun printed = server.JobState(kPrinter, job, 9, "/The job is printed/");
        EXPECT_TRUE(printed.passed) << "job " << job << "\n" << printed.output << server.Log();
        EXPECT_GT(StreamWritten(job), 0) << "job " << job;
    }
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(History(), jobs);
}

// Jobs held on the printer and released together: with Release-Held-New-Jobs
// after Hold-New-Jobs, and with Release-Job of each (newest first) on a
// paused printer that is then resumed. Each batch alternates raster and PNG.
TEST_F(RasterQueueTest, JobsReleasedTogetherPrintOldestFirst)
{
    const int batch = 5;

    ASSERT_TRUE(PrinterOperation("Hold-New-Jobs"));
    std::vector<int> heldNew;
    for (int i = 0; i < batch; ++i) {
        heldNew.push_back(Send(i, "queue-job.test"));
    }
    ExpectAllHeld(heldNew);
    ASSERT_TRUE(PrinterOperation("Release-Held-New-Jobs"));
    {
        SCOPED_TRACE("Release-Held-New-Jobs");
        ExpectPrintedInOrder(heldNew);
    }

    ASSERT_TRUE(server.Ipptool(Uri(), "pause-printer.test").passed);
    std::vector<int> heldEach;
    for (int i = 0; i < batch; ++i) {
        heldEach.push_back(Send(i, "queue-held-job.test"));
    }
    ExpectAllHeld(heldEach);
    for (auto job = heldEach.rbegin(); job != heldEach.rend(); ++job) {
        EXPECT_TRUE(server.Ipptool(Uri(), "release-job.test", {{"job", std::to_string(*job)}}).passed);
    }
    ASSERT_TRUE(PrinterOperation("Resume-Printer"));
    {
        SCOPED_TRACE("Release-Job on a paused printer");
        ExpectPrintedInOrder(heldEach);
    }

    std::vector<int> all = heldNew;
    all.insert(all.end(), heldEach.begin(), heldEach.end());
    EXPECT_EQ(History(), all) << "a job was added or lost";
}

}  // namespace
