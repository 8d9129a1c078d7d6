// Ten clients send 200 jobs at once to two printers: half of them PWG raster
// (which PAPPL streams and turns away with server-error-busy while the printer
// prints, so those clients send again, as CUPS's ipp backend does), half PNG
// pictures (which wait in the queue). Every job completes, each printer prints
// its jobs in the order they were accepted, and the server answers a
// Get-Printer-Attributes request every second throughout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"
#include "ModelCatalog.h"
#include "SampleCard.h"

namespace {

const int kClients = 10;
const int kJobsPerClient = 20;
const char* const kPrinters[] = {"first", "second"};

struct Accepted {
    std::string printer;
    int job;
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
        ASSERT_TRUE(SampleCard::Write(raster, *ModelCatalog::Find("corvale_velto"), 1, "one-sided",
                                      SampleCard::Tone::Colour));
        png = server.Dir().file("picture.png");
        ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    }

    // Sends one job until it is accepted; its id, or 0 when it never was.
    int Send(const std::string& printer, const std::string& file, const std::string& format, int* busyAnswers)
    {
        for (int attempt = 0; attempt < 600; ++attempt) {
            const IppRun run =
                server.Ipptool(server.PrinterUri(printer), "submit-job.test", {{"file", file}, {"format", format}});
            if (run.passed) {
                return std::atoi(run.Value("job-id").c_str());
            }
            if (run.output.find("server-error-busy") == std::string::npos) {
                ADD_FAILURE() << run.output;
                return 0;
            }
            ++*busyAnswers;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return 0;
    }

    AppServer server;
    std::string raster;
    std::string png;
};

// The printer's completed jobs: job id to time-at-completed.
std::map<int, long> CompletionTimes(const IppRun& run)
{
    std::map<int, long> times;
    const std::regex pair("job-id \\(integer\\) = (\\d+)\\s+time-at-completed \\(integer\\) = (\\d+)");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), pair); it != std::sregex_iterator(); ++it) {
        times[std::atoi((*it)[1].str().c_str())] = std::atol((*it)[2].str().c_str());
    }
    return times;
}

TEST_F(FloodTest, TwoHundredJobsFromTenClientsAllCompleteInOrderWhileTheServerAnswers)
{
    std::mutex lock;
    std::vector<Accepted> accepted;
    std::atomic<int> busyAnswers{0};
    std::atomic<bool> sending{true};
    std::atomic<int> unanswered{0};
    std::atomic<long> slowestAnswerMs{0};

    std::thread watcher([&] {
        while (sending) {
            const auto start = std::chrono::steady_clock::now();
            if (!server.Ipptool(server.PrinterUri("first"), "get-printer.test").passed) {
                ++unanswered;
            }
            const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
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
                int busy = 0;
                const int job = sendsRaster ? Send(printer, raster, "image/pwg-raster", &busy)
                                            : Send(printer, png, "image/png", &busy);
                busyAnswers += busy;
                std::lock_guard<std::mutex> hold(lock);
                accepted.push_back({printer, job});
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    for (const Accepted& a : accepted) {
        ASSERT_GT(a.job, 0) << "a job was never accepted";
        const IppRun end = server.Ipptool(server.PrinterUri(a.printer), "wait-job.test", {{"job", std::to_string(a.job)}});
        EXPECT_EQ(end.Value("job-state"), "completed") << a.printer << " job " << a.job << "\n" << end.output;
    }
    sending = false;
    watcher.join();

    ASSERT_EQ(accepted.size(), static_cast<size_t>(kClients * kJobsPerClient));
    EXPECT_EQ(unanswered, 0);
    for (const char* printer : kPrinters) {
        SCOPED_TRACE(printer);
        const std::map<int, long> times = CompletionTimes(server.Ipptool(server.PrinterUri(printer), "completed-jobs.test"));
        EXPECT_EQ(times.size(), static_cast<size_t>(kClients * kJobsPerClient / 2));
        long previous = 0;
        for (const auto& [job, completed] : times) {
            EXPECT_GE(completed, previous) << "job " << job << " completed before an earlier job";
            previous = completed;
        }
    }
    std::printf("[ flood ] %zu jobs, %d busy answers sent again, slowest Get-Printer-Attributes %ld ms\n",
                accepted.size(), busyAnswers.load(), slowestAnswerMs.load());
    EXPECT_TRUE(server.Stop());
}

}  // namespace
