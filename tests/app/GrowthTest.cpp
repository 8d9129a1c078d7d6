// Thousands of one-card jobs on one printer: the server's memory, its files
// (spool, the virtual printer's job folders, job logs), its state file and
// the time of a Get-Jobs stay bounded, the history holds MaxCompletedJobs
// after the jobs (and after a restart). Slow: labelled so, for the full run.
// Prints the growth curve, one row every 50 jobs.

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"

namespace {

// Each job prints for about half a second on a machine of two cores: 300
// jobs (three times the bound) take a few minutes; CVCP_GROWTH_JOBS asks for
// more (2000 for the full curve).
int JobCount()
{
    const char* asked = getenv("CVCP_GROWTH_JOBS");
    return asked != nullptr && atoi(asked) > 0 ? atoi(asked) : 300;
}
const int kMaxCompletedJobs = 100;  // PAPPL's default

long g_bytes = 0;

long DiskBytes(const std::string& folder)
{
    g_bytes = 0;
    nftw(
        folder.c_str(),
        [](const char*, const struct stat* info, int type, FTW*) {
            if (type == FTW_F) {
                g_bytes += info->st_size;
            }
            return 0;
        },
        16, FTW_PHYS);
    return g_bytes;
}

int CountFiles(const std::string& folder, const std::string& suffix)
{
    static std::string s_suffix;
    static int s_count;
    s_suffix = suffix;
    s_count = 0;
    nftw(
        folder.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
            const std::string name = path;
            if (name.size() >= s_suffix.size() &&
                name.compare(name.size() - s_suffix.size(), s_suffix.size(), s_suffix) == 0) {
                ++s_count;
            }
            return 0;
        },
        16, FTW_PHYS);
    return s_count;
}

long RssKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// The number of jobs Get-Jobs (which-jobs=all) lists, and how long it took.
int ListedJobs(http_t* http, const AppServer& server, double* milliseconds)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.PrinterUri("cards").c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    const auto started = std::chrono::steady_clock::now();
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/cards");
    *milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    int jobs = 0;
    for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr;
         attribute = ippNextAttribute(response)) {
        const char* name = ippGetName(attribute);
        jobs += name != nullptr && std::string(name) == "job-id";
    }
    ippDelete(response);
    return jobs;
}

ipp_status_t PrintCard(http_t* http, const AppServer& server, const std::string& raster)
{
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.PrinterUri("cards").c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print/cards", raster.c_str());
    const ipp_status_t status = response != nullptr ? ippGetStatusCode(response) : cupsLastError();
    ippDelete(response);
    return status;
}

TEST(GrowthTest, ManyJobsStayWithinTheirBounds)
{
    AppServer server({"max-jobs-per-user=0"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("cards", "cardsim:/velto?previews=none", "corvale_velto")) << server.Log();
    const std::string raster = server.Dir().file("blank.pwg");
    ASSERT_TRUE(cardfiles::WriteBlankCard(raster));
    http_t* http =
        httpConnect2("localhost", server.Port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    ASSERT_NE(http, nullptr);

    const auto started = std::chrono::steady_clock::now();
    printf("%6s %8s %10s %10s %8s %8s %7s\n", "jobs", "RSS kB", "disk kB", "state B", "listed", "Get ms", "s");
    long firstRss = 0;
    long rss = 0;
    const int jobs = JobCount();
    for (int job = 1; job <= jobs; ++job) {
        ASSERT_EQ(PrintCard(http, server, raster), IPP_STATUS_OK) << "job " << job << "\n" << server.Log();
        if (job % 50 == 0 || job == 1) {
            double ms = 0;
            const int listed = ListedJobs(http, server, &ms);
            rss = RssKb(server.Pid());
            firstRss = firstRss == 0 ? rss : firstRss;
            printf("%6d %8ld %10ld %10ld %8d %8.1f %7.0f\n", job, rss, DiskBytes(server.Dir().path()) / 1024,
                   DiskBytes(server.Dir().file("state")), listed, ms,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            fflush(stdout);
        }
    }
    // Jobs leave the history a minute after they ended.
    double ms = 0;
    int listed = ListedJobs(http, server, &ms);
    for (int wait = 0; wait < 150 && listed > kMaxCompletedJobs; ++wait) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        listed = ListedJobs(http, server, &ms);
    }
    httpClose(http);
    EXPECT_EQ(listed, kMaxCompletedJobs);
    EXPECT_LT(ms, 200.0);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine: its build measures
    // more than the server uses.
    EXPECT_LT(rss, firstRss + 64 * 1024) << "memory grew with the jobs";
#endif
    const std::string folders = server.Dir().file("previews") + "/cards";
    EXPECT_LE(CountFiles(folders, "report.json"), kMaxCompletedJobs) << "job folders left behind";
    EXPECT_EQ(CountFiles(folders, "stream.bin"), 0) << "a stream without previews";
    EXPECT_LE(CountFiles(server.Dir().file("log"), ".log"), 50 + 2) << "job logs left behind";
    EXPECT_LT(DiskBytes(server.Dir().file("state")), 64 * 1024);

    ASSERT_TRUE(server.Stop()) << server.Log();
    ASSERT_TRUE(server.Start()) << server.Log();
    http = httpConnect2("localhost", server.Port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    EXPECT_EQ(ListedJobs(http, server, &ms), kMaxCompletedJobs);
    httpClose(http);
}

}  // namespace
