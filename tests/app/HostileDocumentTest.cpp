// The application against documents it cannot print, each sent while a good
// job prints on another printer: the bad job ends aborted with a message that
// says why, the good job completes, the server keeps answering, and its memory
// stays bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "AppServer.h"
#include "CardFiles.h"
#include "ModelCatalog.h"
#include "SampleCard.h"

namespace {

// What any bad document may cost the server, at most. AddressSanitizer keeps
// freed memory in quarantine, so a sanitizer build measures more than it uses.
const long kPeakMemoryLimitKb = 200 * 1024;
#ifdef __SANITIZE_ADDRESS__
const bool kMemoryMeasured = false;
#else
const bool kMemoryMeasured = true;
#endif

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

const HostileCase kCases[] = {
    {"PDF auto-typed", "application/octet-stream",
     [](const std::string& p) { return WriteText(p, "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n"); },
     "Documents of type application/pdf cannot be printed"},
    {"PDF", "application/pdf", [](const std::string& p) { return WriteText(p, "%PDF-1.4\n%%EOF\n"); },
     "Documents of type application/pdf cannot be printed"},
    {"text", "text/plain", [](const std::string& p) { return WriteText(p, "Hello, card printer\n"); },
     "Documents of type text/plain cannot be printed"},
    {"unknown bytes", "application/octet-stream",
     [](const std::string& p) { return WriteText(p, std::string(3000, '\x07')); }, "format is not recognised"},
    {"PNG cut off", "image/png",
     [](const std::string& p) { return cardfiles::WritePng(p, 400, 300) && cardfiles::Truncate(p, 500); },
     "The PNG image is damaged"},
    {"PNG wider than a card can be", "image/png",
     [](const std::string& p) { return cardfiles::WritePng(p, 20000, 20); }, "The image is 20000 x 20 pixels"},
    {"PNG that inflates to 108 MB", "image/png",
     [](const std::string& p) { return cardfiles::WriteBlackPng(p, 6000, 6000); }, "The image is 6000 x 6000 pixels"},
    {"raster sent as PNG", "image/png", WriteSampleRaster, "The document is not a PNG image"},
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
    void SetUp() override
    {
        ASSERT_TRUE(server.Ready()) << server.Log();
        ASSERT_TRUE(server.AddPrinter("good", "cardsim:/velto", "corvale_velto")) << server.Log();
        ASSERT_TRUE(server.AddPrinter("target", "cardsim:/velto", "corvale_velto")) << server.Log();
        good = server.Dir().file("good.png");
        ASSERT_TRUE(cardfiles::WritePng(good, 500, 320));
    }

    // Sends the good picture to the good printer; its job id.
    int SubmitGoodJob()
    {
        const IppRun run =
            server.Ipptool(server.PrinterUri("good"), "submit-job.test", {{"file", good}, {"format", "image/png"}});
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

    AppServer server;
    std::string good;
};

TEST_F(HostileDocumentTest, EachBadDocumentEndsItsJobWithAReasonAndTheServerGoesOn)
{
    for (const HostileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = server.Dir().file("hostile.doc");
        ASSERT_TRUE(c.write(path));
        const int goodJob = SubmitGoodJob();
        const IppRun bad =
            server.Ipptool(server.PrinterUri("target"), "print-job.test",
                           {{"file", path}, {"format", c.format}, {"sides", "one-sided"}, {"mode", "color"}});
        EXPECT_EQ(bad.Value("job-state"), "aborted") << bad.output;
        const std::string message = MessageOf("target", std::atoi(bad.Value("job-id").c_str()), c.message);
        EXPECT_NE(message.find(c.message), std::string::npos) << bad.output;
        const IppRun goodEnd = WaitForJob("good", goodJob);
        EXPECT_EQ(goodEnd.Value("job-state"), "completed") << goodEnd.output;
        ASSERT_TRUE(server.Running()) << server.Console();
        const long peak = server.PeakMemoryKb();
        EXPECT_GT(peak, 0);
        if (kMemoryMeasured) {
            EXPECT_LT(peak, kPeakMemoryLimitKb) << "peak " << peak << " kB";
        }
        std::printf("[ case ] %-34s peak %ld kB, message: %s\n", c.name, peak, message.c_str());
    }
    EXPECT_TRUE(server.Ipptool(server.PrinterUri("target"), "get-printer.test").passed);
    EXPECT_TRUE(server.Stop()) << "the server did not stop by itself";
}

}  // namespace
