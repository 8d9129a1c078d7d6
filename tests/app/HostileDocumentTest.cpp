// The application against documents it cannot print, each sent while a good
// job prints on another printer: the bad job ends aborted with a message that
// says why, the good job completes, the server keeps answering, and its memory
// stays bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"
#include "driver/ModelCatalog.h"
#include "PdfFiles.h"
#include "driver/SampleCard.h"

namespace {

// What any bad document may cost the server, at most. AddressSanitizer keeps
// freed memory in quarantine, so a sanitizer build measures more than it uses.
const long kPeakMemoryLimitKb = 200 * 1024;
#ifdef __SANITIZE_ADDRESS__
const bool kMemoryMeasured = false;
#else
const bool kMemoryMeasured = true;
#endif
// In a sanitizer build the render child has no address-space limit (the
// sanitizer's shadow memory takes the address space), so the case that only
// that limit stops is left out; and the sanitizer's own signal handler ends a
// crashed child with exit status 1 instead of the signal.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
const char* const kMemoryBoundMessage = "MB of memory";

struct HostileCase {
    const char* name;
    const char* format;
    std::function<bool(const std::string& path)> write;
    const char* message;  // part of the job's message
};

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.good();
}

bool WriteSampleRaster(const std::string& path)
{
    return SampleCard::Write(path, *ModelCatalog::Find("corvale_velto"), 1, "one-sided", SampleCard::Tone::Colour);
}

cardfiles::RasterSpec Page(unsigned width, unsigned height)
{
    cardfiles::RasterSpec spec;
    spec.width = width;
    spec.height = height;
    return spec;
}

// A Velto card at 300 dpi, in pixels.
const unsigned kCardWidth = 656;
const unsigned kCardHeight = 1016;

bool WriteCardPdf(const std::string& path)
{
    return pdffiles::WritePdf(path, pdffiles::RedOverBluePdf(kCardWidth, kCardHeight));
}

// A good picture with the text that makes the decoder crash or hang where the
// tests ask for it (CORVALE_TEST_DECODER_FAULT, set below); after the PNG's end,
// where a decoder never looks.
bool WriteFaultyPng(const std::string& path, const std::string& fault)
{
    if (!cardfiles::WritePng(path, 400, 300)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "decoder-fault:" << fault;
    return out.good();
}

pdffiles::PdfSpec PdfOfPages(unsigned pages, double width, double height)
{
    pdffiles::PdfSpec spec = pdffiles::RedOverBluePdf(kCardWidth, kCardHeight);
    spec.pages = pages;
    spec.width = width;
    spec.height = height;
    return spec;
}

const HostileCase kCases[] = {
    {"PDF that is only a header", "application/pdf",
     [](const std::string& p) { return WriteText(p, "%PDF-1.4\n%%EOF\n"); }, "The PDF document is damaged or cut off"},
    {"PDF cut off in its content stream", "application/pdf",
     [](const std::string& p) { return WriteCardPdf(p) && cardfiles::Truncate(p, 255); },
     "The PDF document is damaged or cut off"},
    {"PDF page of 100000 x 100000 points", "application/pdf",
     [](const std::string& p) { return pdffiles::WritePdf(p, PdfOfPages(1, 100000, 100000)); },
     "Page 1 is 100000 x 100000 points; a page takes at most 14400"},
    {"PDF of 5000 pages", "application/pdf",
     [](const std::string& p) { return pdffiles::WritePdf(p, PdfOfPages(5000, 150, 240)); },
     "The document has 5000 pages; a job takes at most 100"},
    {"PDF whose content inflates to 640 MB", "application/pdf",
     [](const std::string& p) {
         pdffiles::PdfSpec spec = PdfOfPages(1, 150, 240);
         spec.content = pdffiles::DoubleDeflatedRun("(", 'a', size_t{640} << 20);
         spec.filter = "[/FlateDecode /FlateDecode]";
         return pdffiles::WritePdf(p, spec);
     },
     kMemoryBoundMessage},
    {"PNG cut off", "image/png",
     [](const std::string& p) { return cardfiles::WritePng(p, 400, 300) && cardfiles::Truncate(p, 500); },
     "The PNG image is damaged"},
    {"PNG wider than a card can be", "image/png",
     [](const std::string& p) { return cardfiles::WritePng(p, 20000, 20); }, "The image is 20000 x 20 pixels"},
    {"PNG that inflates to 108 MB", "image/png",
     [](const std::string& p) { return cardfiles::WriteBlackPng(p, 6000, 6000); }, "The image is 6000 x 6000 pixels"},
    {"raster sent as PNG", "image/png", WriteSampleRaster, "The document is not a PNG image"},
    {"PNG that crashes its decoder", "image/png", [](const std::string& p) { return WriteFaultyPng(p, "crash"); },
     kSanitized ? "The document renderer failed with exit status 1" : "The document renderer stopped on SIGSEGV"},
    {"text sent as JPEG", "image/jpeg", [](const std::string& p) { return WriteText(p, "\xFF\xD8\xFF not a JPEG"); },
     "The JPEG image cannot be read"},
    {"raster header of 100000 x 100000", "image/pwg-raster",
     [](const std::string& p) {
         cardfiles::RasterSpec spec = Page(100000, 100000);
         spec.rows = 0;
         return cardfiles::WriteRaster(p, spec);
     },
     "Unsupported raster page 1: page size 100000x100000 pixels is outside"},
    {"raster header of 60000 x 60000", "image/pwg-raster",
     [](const std::string& p) {
         cardfiles::RasterSpec spec = Page(60000, 60000);
         spec.rows = 2;
         return cardfiles::WriteRaster(p, spec);
     },
     "Unsupported raster page 1: page size 60000x60000 pixels is outside"},
    {"raster page cut off halfway", "image/pwg-raster",
     [](const std::string& p) {
         cardfiles::RasterSpec spec = Page(656, 1016);
         spec.rows = 508;
         return cardfiles::WriteRaster(p, spec);
     },
     "Unable to read the pixels of page 1"},
    {"raster of 7 bits a pixel", "image/pwg-raster",
     [](const std::string& p) {
         cardfiles::RasterSpec spec = Page(656, 1016);
         spec.bitsPerPixel = 7;
         spec.colorSpace = CUPS_CSPACE_SW;
         return cardfiles::WriteRaster(p, spec);
     },
     "The page's pixel format cannot be printed"},
    {"raster of 1 bit a pixel", "image/pwg-raster",
     [](const std::string& p) {
         cardfiles::RasterSpec spec = Page(656, 1016);
         spec.bitsPerColor = 1;
         spec.bitsPerPixel = 1;
         spec.colorSpace = CUPS_CSPACE_K;
         return cardfiles::WriteRaster(p, spec);
     },
     "The page's pixel format cannot be printed"},
};

class HostileDocumentTest : public ::testing::Test {
protected:
    // The server, and so its render children, are started with the decoder's
    // fault switch on: only the pictures written by WriteFaultyPng fault.
    static void SetUpTestSuite() { setenv("CORVALE_TEST_DECODER_FAULT", "1", 1); }

    void SetUp() override
    {
        ASSERT_TRUE(server.Ready()) << server.Log();
        ASSERT_TRUE(server.AddPrinter("good", "cardsim:/velto", "corvale_velto")) << server.Log();
        ASSERT_TRUE(server.AddPrinter("target", "cardsim:/velto", "corvale_velto")) << server.Log();
        // Raster, so that the log's render children are the target's: job ids
        // are counted by printer.
        good = server.Dir().file("good.pwg");
        ASSERT_TRUE(WriteSampleRaster(good));
    }

    // Sends the good card to the good printer; its job id.
    int SubmitGoodJob()
    {
        const IppRun run = server.Ipptool(server.PrinterUri("good"), "submit-job.test",
                                          {{"file", good}, {"format", "image/pwg-raster"}});
        EXPECT_TRUE(run.passed) << run.output;
        return std::atoi(run.Value("job-id").c_str());
    }

    IppRun WaitForJob(const std::string& printer, int job)
    {
        return server.Ipptool(server.PrinterUri(printer), "wait-job.test", {{"job", std::to_string(job)}});
    }

    // The ended job's message once it holds `expected`: a job of a format
    // that cannot be printed is given its message beside PAPPL's own work,
    // which may end the job a moment before.
    std::string MessageOf(const std::string& printer, int job, const std::string& expected)
    {
        std::string message;
        for (int attempt = 0; attempt < 20; ++attempt) {
            message = WaitForJob(printer, job).Value("job-state-message");
            if (message.find(expected) != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return message;
    }

    // What the job's render child cost, as the server logged it; empty for
    // a job that had none.
    std::string RendererCost(int job) const
    {
        const std::string log = server.Log();
        const std::string mark = "[Job " + std::to_string(job) + "] The document renderer ended after ";
        const size_t at = log.find(mark);
        if (at == std::string::npos) {
            return "";
        }
        const size_t end = log.find('\n', at);
        return ", renderer " + log.substr(at + mark.size(), end - at - mark.size());
    }

    AppServer server;
    std::string good;
};

TEST_F(HostileDocumentTest, EachBadDocumentEndsItsJobWithAReasonAndTheServerGoesOn)
{
    for (const HostileCase& c : kCases) {
        if (kSanitized && c.message == kMemoryBoundMessage) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string path = server.Dir().file("hostile.doc");
        ASSERT_TRUE(c.write(path));
        const int goodJob = SubmitGoodJob();
        const auto sent = std::chrono::steady_clock::now();
        const IppRun bad =
            server.Ipptool(server.PrinterUri("target"), "print-job.test",
                           {{"file", path}, {"format", c.format}, {"sides", "one-sided"}, {"mode", "color"}});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_EQ(bad.Value("job-state"), "aborted") << bad.output;
        const int badJob = std::atoi(bad.Value("job-id").c_str());
        const std::string message = MessageOf("target", badJob, c.message);
        EXPECT_NE(message.find(c.message), std::string::npos) << bad.output;
        const IppRun goodEnd = WaitForJob("good", goodJob);
        EXPECT_EQ(goodEnd.Value("job-state"), "completed") << goodEnd.output;
        ASSERT_TRUE(server.Running()) << server.Console();
        const long peak = server.PeakMemoryKb();
        EXPECT_GT(peak, 0);
        if (kMemoryMeasured) {
            EXPECT_LT(peak, kPeakMemoryLimitKb) << "peak " << peak << " kB";
        }
        const std::string cost = RendererCost(badJob);
        // A PDF's or picture's render child was reaped: the server logged what it cost.
        const bool raster = std::string(c.format).find("raster") != std::string::npos;
        EXPECT_EQ(cost.empty(), raster) << server.Log();
        std::printf("[ case ] %-36s %5.2f s, server peak %ld kB%s, message: %s\n", c.name, seconds, peak, cost.c_str(),
                    message.c_str());
    }
    EXPECT_TRUE(server.Ipptool(server.PrinterUri("target"), "get-printer.test").passed);
    EXPECT_TRUE(server.Stop()) << "the server did not stop by itself";
}

// A decoder that never ends costs its job once a limit of the child is spent
// (its processor time, or the server's wait), while other printers print.
TEST_F(HostileDocumentTest, APictureThatHangsItsDecoderEndsItsJobOnly)
{
    const std::string path = server.Dir().file("hang.png");
    ASSERT_TRUE(WriteFaultyPng(path, "hang"));
    const IppRun bad =
        server.Ipptool(server.PrinterUri("target"), "submit-job.test", {{"file", path}, {"format", "image/png"}});
    ASSERT_TRUE(bad.passed) << bad.output;
    const int badJob = std::atoi(bad.Value("job-id").c_str());
    const IppRun goodEnd = WaitForJob("good", SubmitGoodJob());
    EXPECT_EQ(goodEnd.Value("job-state"), "completed") << goodEnd.output;
    const std::string message = MessageOf("target", badJob, " s ");
    EXPECT_EQ(WaitForJob("target", badJob).Value("job-state"), "aborted");
    EXPECT_TRUE(message == "The document took more than 30 s of processor time to render" ||
                message == "The document took longer than 60 s to render")
        << message;
    ASSERT_TRUE(server.Running()) << server.Console();
    EXPECT_EQ(WaitForJob("good", SubmitGoodJob()).Value("job-state"), "completed");
}

TEST_F(HostileDocumentTest, APdfPagePrintsTheCardOfTheSameRasterPage)
{
    const std::string pdf = server.Dir().file("card.pdf");
    const std::string raster = server.Dir().file("card.pwg");
    ASSERT_TRUE(WriteCardPdf(pdf));
    ASSERT_TRUE(pdffiles::WriteRedOverBlueRaster(raster, kCardWidth, kCardHeight));
    const IppRun rasterJob =
        server.Ipptool(server.PrinterUri("good"), "print-job.test",
                       {{"file", raster}, {"format", "image/pwg-raster"}, {"sides", "one-sided"}, {"mode", "color"}});
    ASSERT_EQ(rasterJob.Value("job-state"), "completed") << rasterJob.output;
    const std::vector<unsigned char> expected = server.JobStream("good", std::atoi(rasterJob.Value("job-id").c_str()));
    ASSERT_FALSE(expected.empty());
    // Named, and auto-typed from its first bytes.
    for (const char* format : {"application/pdf", "application/octet-stream"}) {
        SCOPED_TRACE(format);
        const IppRun pdfJob =
            server.Ipptool(server.PrinterUri("target"), "print-job.test",
                           {{"file", pdf}, {"format", format}, {"sides", "one-sided"}, {"mode", "color"}});
        ASSERT_EQ(pdfJob.Value("job-state"), "completed") << pdfJob.output << server.Log();
        EXPECT_EQ(pdfJob.Value("job-impressions-completed"), "1");
        EXPECT_TRUE(server.JobStream("target", std::atoi(pdfJob.Value("job-id").c_str())) == expected)
            << "the PDF's card stream differs";
    }
}

// Sides and copies apply to a PDF's pages as to raster pages.
TEST_F(HostileDocumentTest, ATwoSidedPdfInTwoCopiesPrintsTheCardsOfTheSameRasterPages)
{
    pdffiles::PdfSpec spec = pdffiles::RedOverBluePdf(kCardWidth, kCardHeight);
    spec.pages = 2;
    const std::string pdf = server.Dir().file("cards.pdf");
    const std::string raster = server.Dir().file("cards.pwg");
    ASSERT_TRUE(pdffiles::WritePdf(pdf, spec));
    ASSERT_TRUE(pdffiles::WriteRedOverBlueRaster(raster, kCardWidth, kCardHeight, 2));
    const std::map<std::string, std::string> settings = {{"sides", "two-sided-long-edge"}, {"copies", "2"}};
    std::map<std::string, std::string> rasterVars = settings;
    rasterVars.insert({{"file", raster}, {"format", "image/pwg-raster"}});
    std::map<std::string, std::string> pdfVars = settings;
    pdfVars.insert({{"file", pdf}, {"format", "application/pdf"}});
    const IppRun rasterJob = server.Ipptool(server.PrinterUri("good"), "print-copies.test", rasterVars);
    const IppRun pdfJob = server.Ipptool(server.PrinterUri("target"), "print-copies.test", pdfVars);
    ASSERT_EQ(rasterJob.Value("job-state"), "completed") << rasterJob.output;
    ASSERT_EQ(pdfJob.Value("job-state"), "completed") << pdfJob.output << server.Log();
    EXPECT_EQ(pdfJob.Value("job-impressions-completed"), rasterJob.Value("job-impressions-completed"));
    const std::vector<unsigned char> expected = server.JobStream("good", std::atoi(rasterJob.Value("job-id").c_str()));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(server.JobStream("target", std::atoi(pdfJob.Value("job-id").c_str())) == expected)
        << "the PDF's card stream differs";
}

// A PDF's page-ranges selects the pages printed.
TEST_F(HostileDocumentTest, APdfsPageRangesSelectThePagesPrinted)
{
    pdffiles::PdfSpec spec = pdffiles::RedOverBluePdf(kCardWidth, kCardHeight);
    spec.pages = 3;
    const std::string pdf = server.Dir().file("three.pdf");
    const std::string raster = server.Dir().file("two.pwg");
    ASSERT_TRUE(pdffiles::WritePdf(pdf, spec));
    ASSERT_TRUE(pdffiles::WriteRedOverBlueRaster(raster, kCardWidth, kCardHeight, 2));
    const IppRun rasterJob =
        server.Ipptool(server.PrinterUri("good"), "print-job.test",
                       {{"file", raster}, {"format", "image/pwg-raster"}, {"sides", "one-sided"}, {"mode", "color"}});
    ASSERT_EQ(rasterJob.Value("job-state"), "completed") << rasterJob.output;

    const IppRun two =
        server.Ipptool(server.PrinterUri("target"), "print-page-ranges.test", {{"file", pdf}, {"pages", "2-9"}});
    ASSERT_EQ(two.Value("job-state"), "completed") << two.output << server.Log();
    EXPECT_EQ(two.Value("job-impressions-completed"), "2");
    EXPECT_TRUE(server.JobStream("target", std::atoi(two.Value("job-id").c_str())) ==
                server.JobStream("good", std::atoi(rasterJob.Value("job-id").c_str())))
        << "pages 2 and 3 do not print the two raster pages' cards";

    const IppRun none =
        server.Ipptool(server.PrinterUri("target"), "print-page-ranges.test", {{"file", pdf}, {"pages", "5-6"}});
    EXPECT_EQ(none.Value("job-state"), "aborted") << none.output;
    EXPECT_EQ(MessageOf("target", std::atoi(none.Value("job-id").c_str()), "selects none"),
              "The document has 3 pages: page-ranges 5-6 selects none");
}

// Formats no printer takes are refused in the answer to Print-Job and
// Validate-Job, and no job is made of them.
TEST_F(HostileDocumentTest, UnprintableFormatsAreRefusedWhenSent)
{
    struct Refused {
        const char* format;
        std::string bytes;
        bool automatic;
    };
    const Refused cases[] = {
        {"text/plain", "Hello, card printer\n", false},
        {"application/postscript", "%!PS-Adobe-3.0\nshowpage\n", false},
        {"application/octet-stream", "%!PS-Adobe-3.0\nshowpage\n", true},
        {"application/octet-stream", std::string(3000, '\x07'), true},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.bytes.substr(0, 4));
        const std::string path = server.Dir().file("refused.doc");
        ASSERT_TRUE(WriteText(path, c.bytes));
        std::map<std::string, std::string> vars = {{"file", path}, {"format", c.format}};
        if (c.automatic) {
            vars["auto"] = "1";
        }
        const IppRun run = server.Ipptool(server.PrinterUri("target"), "refused-format.test", vars);
        EXPECT_TRUE(run.passed) << run.output;
        EXPECT_NE(run.Value("status-message").find("send PWG raster, Apple raster, PNG, JPEG or PDF"),
                  std::string::npos)
            << run.output;
    }
}

}  // namespace
