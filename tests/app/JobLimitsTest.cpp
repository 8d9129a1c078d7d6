// What one client or user can hold of the server: a client that stops sending
// its document is cut off after the document timeout and its job ends with the
// reason, streamed or spooled; a job whose document never comes ends after the
// job document timeout; a user at the bound of unended jobs is refused more;
// a printer deleted while a stalled client streams to it goes at once.

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"

namespace {

http_t* Connect(int port)
{
    return httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
}

ipp_t* JobRequest(ipp_op_t operation, const std::string& printerUri, const char* format)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    if (format != nullptr) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    }
    return request;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A Print-Job that announces the whole document, sends its first 2 KB (half
// of a smaller one) and then sends nothing while the connection stays open.
class StalledClient {
public:
    StalledClient(const AppServer& server, const std::string& printer, const std::string& file, const char* format)
        : m_http(Connect(server.Port()))
    {
        const std::string document = ReadWhole(file);
        if (m_http == nullptr || document.size() < 64) {
            return;
        }
        const size_t part = std::min<size_t>(2048, document.size() / 2);
        ipp_t* request = JobRequest(IPP_OP_PRINT_JOB, server.PrinterUri(printer), format);
        const http_status_t status =
            cupsSendRequest(m_http, request, ("/ipp/print/" + printer).c_str(), document.size());
        ippDelete(request);
        // libcups keeps a short write in its buffer until the whole length
        // is written: it is flushed so that the server has the part.
        m_sent = status == HTTP_STATUS_CONTINUE &&
                 cupsWriteRequestData(m_http, document.data(), part) == HTTP_STATUS_CONTINUE &&
                 httpFlushWrite(m_http) >= 0;
    }
    ~StalledClient() { httpClose(m_http); }
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;

    bool Sent() const { return m_sent; }

private:
    http_t* m_http;
    bool m_sent = false;
};

// A Create-Job's answer: the job id, or 0 and the status in `status`.
int CreateJob(const AppServer& server, const std::string& printer, ipp_status_t* status)
{
    http_t* http = Connect(server.Port());
    ipp_t* response = cupsDoRequest(http, JobRequest(IPP_OP_CREATE_JOB, server.PrinterUri(printer), nullptr),
                                    ("/ipp/print/" + printer).c_str());
    *status = response != nullptr ? ippGetStatusCode(response) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    const int id = response != nullptr ? ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0) : 0;
    ippDelete(response);
    httpClose(http);
    return *status == IPP_STATUS_OK ? id : 0;
}

const char* const kCutOff = "/The client sent no document data for 3 seconds/";

// A stalled raster stream to an idle printer ends with the reason within a few
// seconds; the printer then prints the next job.
TEST(JobLimitsTest, AClientThatStopsSendingItsDocumentIsCutOff)
{
    AppServer server({"document-timeout=3"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("cards", "cardsim:/velto?previews=none", "corvale_velto")) << server.Log();
    const std::string raster = server.SampleRaster("velto");

    const auto started = std::chrono::steady_clock::now();
    {
        StalledClient streamed(server, "cards", raster, "image/pwg-raster");
        ASSERT_TRUE(streamed.Sent());
        ASSERT_TRUE(server.JobState("cards", 1, 5, "/./").passed) << server.Log();
        const IppRun ended = server.JobState("cards", 1, 7, kCutOff);
        EXPECT_TRUE(ended.passed) << ended.output;
        EXPECT_NE(ended.output.find("aborted-by-system"), std::string::npos) << ended.output;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
    const IppRun next = server.PrintRaster("cards", raster);
    EXPECT_TRUE(next.passed) << next.output;
    EXPECT_TRUE(server.JobState("cards", 2, 9, "/./").passed) << server.Log();
}

// A stalled upload of a document that is spooled (a picture; raster while
// the printer is paused) ends the same way, and the printer prints the next
// job while the stalled client is still connected.
TEST(JobLimitsTest, AClientThatStopsSendingASpooledDocumentIsCutOff)
{
    AppServer server({"document-timeout=3"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("cards", "cardsim:/velto?previews=none", "corvale_velto")) << server.Log();
    const std::string raster = server.SampleRaster("velto");
    const std::string picture = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(picture, 500, 320));
    struct Case {
        const char* what;
        std::string file;
        const char* format;
        bool paused;
    };
    const Case cases[] = {
        {"picture", picture, "image/png", false},
        {"picture to a paused printer", picture, "image/png", true},
        {"raster to a paused printer", raster, "image/pwg-raster", true},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.paused) {
            ASSERT_TRUE(server.Ipptool(server.PrinterUri("cards"), "pause-printer.test").passed) << server.Log();
        }
        const auto started = std::chrono::steady_clock::now();
        StalledClient stalled(server, "cards", c.file, c.format);
        ASSERT_TRUE(stalled.Sent());
        const IppRun ended = server.JobState("cards", ++job, 7, kCutOff);
        EXPECT_TRUE(ended.passed) << ended.output << server.Log();
        EXPECT_NE(ended.output.find("aborted-by-system"), std::string::npos) << ended.output;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        if (c.paused) {
            ASSERT_TRUE(
                server.Ipptool(server.PrinterUri("cards"), "printer-operation.test", {{"operation", "Resume-Printer"}})
                    .passed);
        }
        const IppRun next = server.PrintRaster("cards", raster);
        EXPECT_TRUE(next.passed) << next.output;
        EXPECT_TRUE(server.JobState("cards", ++job, 9, "/./").passed) << server.Log();
    }
}

// Create-Jobs without their documents: at the bound a user is refused more,
// and once they have ended for want of their documents the user may create
// jobs again.
TEST(JobLimitsTest, JobsWithoutDocumentsEndAndAUserHasABoundOfThem)
{
    AppServer server({"job-document-timeout=4", "max-jobs-per-user=3"});
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("cards", "cardsim:/velto?previews=none", "corvale_velto")) << server.Log();
    ipp_status_t status;
    for (int job = 1; job <= 3; ++job) {
        EXPECT_EQ(CreateJob(server, "cards", &status), job) << ippErrorString(status);
    }
    EXPECT_EQ(CreateJob(server, "cards", &status), 0);
    EXPECT_EQ(status, IPP_STATUS_ERROR_NOT_POSSIBLE);
    EXPECT_NE(server.Log().find("has 3 jobs that have not ended."), std::string::npos) << server.Log();

    for (int job = 1; job <= 3; ++job) {
        const IppRun ended =
            server.JobState("cards", job, 7, "/No document arrived within 4 seconds of the job's creation/");
        EXPECT_TRUE(ended.passed) << ended.output << server.Log();
    }
    EXPECT_NE(CreateJob(server, "cards", &status), 0) << ippErrorString(status);
}

// Delete-Printer while a stalled client streams to the printer: the printer
// is gone at once, not when the client gives up.
TEST(JobLimitsTest, APrinterDeletedUnderAStalledJobGoes)
{
    AppServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("cards", "cardsim:/velto?previews=none", "corvale_velto")) << server.Log();
    StalledClient streamed(server, "cards", server.SampleRaster("velto"), "image/pwg-raster");
    ASSERT_TRUE(streamed.Sent());
    ASSERT_TRUE(server.JobState("cards", 1, 5, "/./").passed) << server.Log();

    const IppRun deleted = server.Ipptool(server.SystemUri(), "delete-printer.test", {{"id", "1"}});
    ASSERT_TRUE(deleted.passed) << deleted.output;
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gone = !server.Ipptool(server.PrinterUri("cards"), "get-printer.test").passed;
    }
    EXPECT_TRUE(gone) << server.Log();
    EXPECT_NE(server.Log().find("Deleted while printing: ending its jobs."), std::string::npos) << server.Log();
}

}  // namespace
