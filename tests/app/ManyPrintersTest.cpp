// Several printers in one application print at the same time: a printer in
// error holds only its own job, the other printers' jobs print meanwhile with
// the bytes they get when they print alone, and cancelling the held job ends
// that job only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AppServer.h"
#include "CardFiles.h"

namespace {

int JobId(const IppRun& run)
{
    return std::atoi(run.Value("job-id").c_str());
}

TEST(ManyPrintersTest, APrinterInErrorHoldsOnlyItsOwnJob)
{
    AppServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    ASSERT_TRUE(server.AddPrinter("jammed", "cardsim:/velto?status=error", "corvale_velto")) << server.Log();
    ASSERT_TRUE(server.AddPrinter("velto", "cardsim:/velto", "corvale_velto")) << server.Log();
    ASSERT_TRUE(server.AddPrinter("nimsa", "cardsim:/nimsa", "corvale_nimsa")) << server.Log();
    // The printer's status is asked only when the job awaits replies.
    const IppRun bidi = server.Ipptool(server.PrinterUri("jammed"), "set-defaults.test",
                                       {{"mode", "color"}, {"brightness", "0"}, {"bidi", "true"}});
    ASSERT_TRUE(bidi.passed) << bidi.output;
    const std::string png = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));

    const IppRun submitted =
        server.Ipptool(server.PrinterUri("jammed"), "submit-job.test", {{"file", png}, {"format", "image/png"}});
    ASSERT_TRUE(submitted.passed) << submitted.output;
    const int held = JobId(submitted);
    const IppRun waiting = server.JobState("jammed", held, 5, "/reports an error/");
    ASSERT_TRUE(waiting.passed) << waiting.output << server.Log();

    // Meanwhile the other printers print.
    int printedBeside[2] = {0, 0};
    const std::string models[2] = {"velto", "nimsa"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(models[i]);
        const IppRun printed = server.PrintRaster(models[i], server.SampleRaster(models[i]));
        EXPECT_EQ(printed.Value("job-state"), "completed") << printed.output << server.Log();
        printedBeside[i] = JobId(printed);
    }
    EXPECT_TRUE(server.JobState("jammed", held, 5, "/reports an error/").passed) << "the held job went on";

    const IppRun cancel =
        server.Ipptool(server.PrinterUri("jammed"), "cancel-job.test", {{"job", std::to_string(held)}});
    EXPECT_TRUE(cancel.passed) << cancel.output;
    EXPECT_TRUE(server.JobState("jammed", held, 7, "/.*/").passed) << server.Log();

    // Printed again with no other job about, each card has the same bytes.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(models[i]);
        const IppRun alone = server.PrintRaster(models[i], server.SampleRaster(models[i]));
        EXPECT_EQ(alone.Value("job-state"), "completed") << alone.output;
        const std::vector<unsigned char> stream = server.JobStream(models[i], JobId(alone));
        EXPECT_FALSE(stream.empty());
        EXPECT_TRUE(stream == server.JobStream(models[i], printedBeside[i])) << "the stream printed beside differs";
    }
    EXPECT_TRUE(server.Stop());
}

}  // namespace
