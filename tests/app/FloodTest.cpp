// Ten clients send 200 jobs at once (40 in a sanitizer build) to two printers: half of them PWG raster
// (which the application streams to an idle printer and otherwise queues),
// half PNG pictures (which wait in the queue). No job is turned away, every
// job completes, each printer prints its jobs in the order they were
// accepted, and the server answers a Get-Printer-Attributes request every
// second throughout.

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"
#include "driver/ModelCatalog.h"
#include "driver/SampleCard.h"

namespace {

const int kClients = 10;
// A sanitizer build runs every card several times slower: it sends fewer
// jobs, with the same clients at once.
#ifdef __SANITIZE_ADDRESS__
const int kJobsPerClient = 4;
#else
const int kJobsPerClient = 20;
#endif
const char* const kPrinters[] = {"first", "second"};

using Clock = std::chrono::steady_clock;

struct Accepted {
    std::string printer;
    int job;
    Clock::time_point sent;      // the request that was accepted began
    Clock::time_point accepted;  // and was answered
};

class FloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Ready()) << server.Log();
        for (const char* printer : kPrinters) {
            ASSERT_TRUE(server.AddPrinter(printer, "cardsim:/velto", "corvale_velto")) << server.Log();
        }
        raster = server.Dir().file("card.pwg");
        ASSERT_TRUE(
            SampleCard::Write(raster, *ModelCatalog::Find("corvale_velto"), 1, "one-sided", SampleCard::Tone::Colour));
        png = server.Dir().file("picture.png");
        ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    }

    // Sends one job; its id (0 when it was not accepted) and when the
    // request began.
    int Send(const std::string& printer, const std::string& file, const std::string& format, Clock::time_point* sent)
    {
        *sent = Clock::now();
        const IppRun run =
            server.Ipptool(server.PrinterUri(printer), "submit-job.test", {{"file", file}, {"format", format}});
        if (!run.passed) {
            ADD_FAILURE() << run.output;
            return 0;
        }
        return std::atoi(run.Value("job-id").c_str());
    }

    AppServer server;
    std::string raster;
    std::string png;
};

// When the virtual printer wrote the job's stream, in nanoseconds.
long long StreamWritten(const std::string& folder)
{
    struct stat info;
    if (stat((folder + "/stream.bin").c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

TEST_F(FloodTest, JobsFromTenClientsAtOnceAllCompleteInOrderWhileTheServerAnswers)
{
    std::mutex lock;
    std::vector<Accepted> accepted;
    std::atomic<bool> sending{true};
    std::atomic<int> unanswered{0};
    std::atomic<long> slowestAnswerMs{0};

    std::thread watcher([&] {
        while (sending) {
            const auto start = std::chrono::steady_clock::now();
            if (!server.Ipptool(server.PrinterUri("first"), "get-printer.test").passed) {
                ++unanswered;
            }
            const long ms = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
            slowestAnswerMs = std::max(slowestAnswerMs.load(), ms);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            const std::string printer = kPrinters[client % 2];
            const bool sendsRaster = client < kClients / 2;
            for (int n = 0; n < kJobsPerClient; ++n) {
                Clock::time_point sent;
                const int job = sendsRaster ? Send(printer, raster, "image/pwg-raster", &sent)
                                            : Send(printer, png, "image/png", &sent);
                std::lock_guard<std::mutex> hold(lock);
                accepted.push_back({printer, job, sent, Clock::now()});
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    for (const Accepted& a : accepted) {
        EXPECT_GT(a.job, 0) << "a job was never accepted";
        if (a.job <= 0) {
            continue;
        }
        const IppRun end =
            server.Ipptool(server.PrinterUri(a.printer), "wait-job.test", {{"job", std::to_string(a.job)}});
        EXPECT_EQ(end.Value("job-state"), "completed") << a.printer << " job " << a.job << "\n" << end.output;
    }
    sending = false;
    watcher.join();

    ASSERT_EQ(accepted.size(), static_cast<size_t>(kClients * kJobsPerClient));
    EXPECT_EQ(unanswered, 0);
    // A job accepted before another was sent prints first: a queued job
    // waits for the older ones, and a streamed job was accepted once it had
    // printed. (Jobs sent at the same time by different clients have no order
    // between them.)
    for (const char* printer : kPrinters) {
        SCOPED_TRACE(printer);
        std::map<int, long long> printed;  // job id: when printed
        std::vector<Accepted> jobs;
        for (const Accepted& a : accepted) {
            if (a.printer == printer && a.job > 0) {
                jobs.push_back(a);
                printed[a.job] = StreamWritten(server.JobFolder(printer, a.job));
            }
        }
        for (const Accepted& earlier : jobs) {
            for (const Accepted& later : jobs) {
                if (earlier.accepted < later.sent) {
                    EXPECT_LT(printed[earlier.job], printed[later.job])
                        << "job " << later.job << " printed before job " << earlier.job
                        << ", accepted before it was sent";
                }
            }
        }
    }
    std::printf("[ flood ] %zu jobs, slowest Get-Printer-Attributes %ld ms\n", accepted.size(), slowestAnswerMs.load());
    EXPECT_TRUE(server.Stop());
}

}  // namespace
