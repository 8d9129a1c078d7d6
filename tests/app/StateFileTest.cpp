// The application's saved state. After a shutdown the printers come back with
// their defaults and their waiting jobs print, the one that was printing from
// the beginning; a job that cannot be resumed is reported and what was left
// of it in the spool directory is removed; and saving the state while many
// raster jobs are queued on a busy printer does not deadlock the server.

#include <cups/cups.h>
#include <cups/raster.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"
#include "driver/ModelCatalog.h"
#include "driver/SampleCard.h"
#include "cardsim/Decoder.h"

namespace {

const char* const kNotResumedMessage = "/could not be resumed after the restart/";

// Sends a document to a printer without waiting for its job; the job's id, or 0.
int Queue(const AppServer& server, const std::string& printer, const std::string& file, const std::string& format)
{
    const IppRun run =
        server.Ipptool(server.PrinterUri(printer), "queue-job.test", {{"file", file}, {"format", format}});
    EXPECT_TRUE(run.passed) << run.output;
    return std::atoi(run.Value("job-id").c_str());
}

bool SetDefaults(const AppServer& server, const std::string& printer, const char* mode, int brightness, bool bidi)
{
    const IppRun run =
        server.Ipptool(server.PrinterUri(printer), "set-defaults.test",
                       {{"mode", mode}, {"brightness", std::to_string(brightness)}, {"bidi", bidi ? "true" : "false"}});
    EXPECT_TRUE(run.passed) << run.output;
    return run.passed;
}

std::vector<std::string> SpoolFilesOf(const AppServer& server, int printerId, int jobId)
{
    char stem[32];
    snprintf(stem, sizeof stem, "p%05dj%09d-", printerId, jobId);
    std::vector<std::string> names;
    if (DIR* dir = opendir(server.SpoolDir().c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).rfind(stem, 0) == 0) {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

http_t* Connect(int port)
{
    http_t* http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http != nullptr) {
        // A server that does not answer within five seconds counts as stuck.
        httpSetTimeout(
            http, 5.0, [](http_t*, void*) { return 0; }, nullptr);
    }
    return http;
}

ipp_t* PrintJobRequest(const std::string& printerUri, const char* format)
{
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    return request;
}

// A Print-Job of a PWG raster document on a connection of its own: each new
// connection wakes PAPPL's main loop, which then saves the state the previous
// jobs changed. The IPP status, or IPP_STATUS_ERROR_SERVICE_UNAVAILABLE when
// the server did not answer.
ipp_status_t PrintRasterOnNewConnection(const AppServer& server, const std::string& printer, const std::string& raster)
{
    http_t* http = Connect(server.Port());
    if (http == nullptr) {
        return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    }
    ipp_t* response = cupsDoFileRequest(http, PrintJobRequest(server.PrinterUri(printer), "image/pwg-raster"),
                                        ("/ipp/print/" + printer).c_str(), raster.c_str());
    const ipp_status_t status = response != nullptr ? ippGetStatusCode(response) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    ippDelete(response);
    httpClose(http);
    return status;
}

bool AnswersGetPrinterAttributes(const AppServer& server, const std::string& printer)
{
    http_t* http = Connect(server.Port());
    if (http == nullptr) {
        return false;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.PrinterUri(printer).c_str());
    ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
    const bool answered = response != nullptr && ippGetStatusCode(response) == IPP_STATUS_OK;
    ippDelete(response);
    httpClose(http);
    return answered;
}

// Before the stop, "cards" (monochrome, brightness 30 and bidirectional mode
// by default) has a job printing, or rather waiting for its turn, and one
// waiting; "stuck" (a printer in error) holds the turn with a streamed raster
// job, which has no spooled document. After the restart both card jobs print
// with the restored defaults and the raster job is reported.
TEST(StateFileTest, PrintersDefaultsAndWaitingJobsComeBackAfterTheApplicationStops)
{
    const struct {
        const char* name;
        AppServer::StopBy how;
    } stops[] = {{"Shutdown-All-Printers", AppServer::StopBy::ShutdownRequest},
                 {"SIGTERM", AppServer::StopBy::Terminate}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        AppServer server;
        ASSERT_TRUE(server.Ready()) << server.Log();
        ASSERT_TRUE(server.AddPrinter("cards", "cardsim:/velto", "corvale_velto")) << server.Log();
        ASSERT_TRUE(server.AddPrinter("stuck", "cardsim:/velto?status=error", "corvale_velto")) << server.Log();
        // The printer's status is read in bidirectional mode only.
        ASSERT_TRUE(SetDefaults(server, "stuck", "color", 0, true));
        ASSERT_TRUE(SetDefaults(server, "cards", "monochrome", 30, true));

        const std::string raster = server.Dir().file("card.pwg");
        ASSERT_TRUE(
            SampleCard::Write(raster, *ModelCatalog::Find("corvale_velto"), 1, "one-sided", SampleCard::Tone::Colour));
        auto streaming = server.IpptoolInBackground(
            server.PrinterUri("stuck"), "print-job.test",
            {{"file", raster}, {"format", "image/pwg-raster"}, {"sides", "one-sided"}, {"mode", "color"}});
        ASSERT_TRUE(server.JobState("stuck", 1, 5, "/error/").passed) << server.Log();

        const std::string png = server.Dir().file("picture.png");
        ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
        const int printing = Queue(server, "cards", png, "image/png");
        const int waiting = Queue(server, "cards", png, "image/png");
        ASSERT_TRUE(server.JobState("cards", printing, 5, "/./").passed) << server.Log();

        EXPECT_TRUE(server.Stop(stop.how, 75)) << server.Log();
        streaming.reset();
        ASSERT_TRUE(server.Start()) << server.Log();

        const IppRun defaults = server.Ipptool(server.PrinterUri("cards"), "expect-defaults.test",
                                               {{"mode", "monochrome"}, {"brightness", "30"}, {"bidi", "true"}});
        EXPECT_TRUE(defaults.passed) << defaults.output;
        for (int job : {printing, waiting}) {
            SCOPED_TRACE("job " + std::to_string(job));
            const IppRun completed = server.JobState("cards", job, 9, "/./");
            EXPECT_TRUE(completed.passed) << completed.output << server.Log();
            const cardsim::DecodeResult decoded =
                cardsim::decode(server.JobStream("cards", job), cardsim::Model::Velto);
            EXPECT_TRUE(decoded.ok);
            EXPECT_EQ(decoded.cards.size(), 1u);
            const std::vector<std::string> panels = cardfiles::PanelNames(decoded);
            EXPECT_EQ(std::count(panels.begin(), panels.end(), "Yellow"), 0) << "printed in colour";
        }
        const IppRun reported = server.JobState("stuck", 1, 8, kNotResumedMessage);
        EXPECT_TRUE(reported.passed) << reported.output;
    }
}

// The server is killed with a job waiting on a stopped printer and a job
// whose document is still arriving; while it is down the waiting job's
// document is lost. After the restart neither can be resumed: both are
// reported and none of their spool files is left.
TEST(StateFileTest, JobsThatCannotBeResumedAreReportedAndTheirSpoolFilesRemoved)
{
    AppServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("cards", "cardsim:/velto", "corvale_velto")) << server.Log();
    ASSERT_TRUE(server.Ipptool(server.PrinterUri("cards"), "pause-printer.test").passed);
    const std::string png = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    const int lost = Queue(server, "cards", png, "image/png");
    ASSERT_EQ(lost, 1);

    std::ifstream in(png, std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<http_t, decltype(&httpClose)> upload(Connect(server.Port()), httpClose);
    ASSERT_NE(upload, nullptr);
    // cupsSendRequest, unlike cupsDoRequest, leaves the request to its caller.
    std::unique_ptr<ipp_t, decltype(&ippDelete)> request(PrintJobRequest(server.PrinterUri("cards"), "image/png"),
                                                         ippDelete);
    ASSERT_EQ(cupsSendRequest(upload.get(), request.get(), "/ipp/print/cards", document.size()), HTTP_STATUS_CONTINUE);
    ASSERT_EQ(cupsWriteRequestData(upload.get(), document.data(), document.size() / 2), HTTP_STATUS_CONTINUE);
    ASSERT_GE(httpFlushWrite(upload.get()), 0);
    const int arriving = 2;
    // Saved with the arriving job, the waiting one has its document.
    EXPECT_TRUE(server.WaitForSavedState("(^|\n)Job(?=[^\n]* id=\"2\")", 10000)) << server.Log();
    EXPECT_TRUE(server.WaitForSavedState("(^|\n)Job(?=[^\n]* id=\"1\")(?=[^\n]* filename=)", 10000)) << server.Log();
    for (int job : {lost, arriving}) {
        ASSERT_FALSE(SpoolFilesOf(server, 1, job).empty()) << "job " << job << " left nothing to remove";
    }

    EXPECT_TRUE(server.Stop(AppServer::StopBy::Kill, 10));
    upload.reset();
    for (const std::string& name : SpoolFilesOf(server, 1, lost)) {
        if (name.find(".png") != std::string::npos) {
            ASSERT_EQ(unlink((server.SpoolDir() + "/" + name).c_str()), 0);
        }
    }
    ASSERT_TRUE(server.Start()) << server.Log();

    for (int job : {lost, arriving}) {
        SCOPED_TRACE("job " + std::to_string(job));
        const IppRun reported = server.JobState("cards", job, 8, kNotResumedMessage);
        EXPECT_TRUE(reported.passed) << reported.output << server.Log();
        EXPECT_EQ(SpoolFilesOf(server, 1, job), std::vector<std::string>{});
    }
}

// Raster jobs sent to a busy printer are queued, each a change that is saved,
// while the jobs' requests take the printer's lock. Many of them from several
// clients at once meet the state's saves (PAPPL's own save would hold the
// system's lock and take each printer's, and PAPPL ends a job it turns away
// holding the printer's lock and then taking the system's).
TEST(StateFileTest, SavingWhileRasterJobsAreQueuedKeepsTheServerAnswering)
{
    AppServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("busy", "cardsim:/velto?status=error", "corvale_velto")) << server.Log();
    ASSERT_TRUE(SetDefaults(server, "busy", "color", 0, true));
    const std::string png = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    const int printing = Queue(server, "busy", png, "image/png");
    ASSERT_TRUE(server.JobState("busy", printing, 5, "/error/").passed) << server.Log();

    const std::string raster = server.Dir().file("small.pwg");
    ASSERT_TRUE(cardfiles::WriteBlankCard(raster));
    const int clients = 8;
    const int jobsPerClient = 80;
    std::atomic<int> queued{0};
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&] {
            for (int i = 0; i < jobsPerClient; ++i) {
                const ipp_status_t status = PrintRasterOnNewConnection(server, "busy", raster);
                if (status != IPP_STATUS_OK) {
                    return;
                }
                ++queued;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_TRUE(AnswersGetPrinterAttributes(server, "busy")) << "the server no longer answers";
    EXPECT_EQ(queued, clients * jobsPerClient);
    EXPECT_TRUE(
        server.Ipptool(server.PrinterUri("busy"), "cancel-job.test", {{"job", std::to_string(printing)}}).passed);
}

}  // namespace
