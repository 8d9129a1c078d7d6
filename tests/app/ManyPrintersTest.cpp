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
#include "ModelCatalog.h"
#include "SampleCard.h"

namespace {

class ManyPrintersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Ready()) << server.Log(); }
    void TearDown() override { EXPECT_TRUE(server.Stop()); }

    std::string Raster(const std::string& model)
    {
        const std::string path = server.Dir().file(model + ".pwg");
        EXPECT_TRUE(
            SampleCard::Write(path, *ModelCatalog::Find("corvale_" + model), 1, "one-sided", SampleCard::Tone::Colour));
        return path;
    }

    // Prints a PWG raster card and waits for the job's end (the response comes then).
    IppRun Print(const std::string& printer, const std::string& raster) const
    {
        return server.Ipptool(
            server.PrinterUri(printer), "print-job.test",
            {{"file", raster}, {"format", "image/pwg-raster"}, {"sides", "one-sided"}, {"mode", "color"}});
    }

    // Waits up to a minute for the job's state (5 processing, 7 canceled) with a matching message.
    IppRun JobState(const std::string& printer, int job, int state, const std::string& message) const
    {
        return server.Ipptool(server.PrinterUri(printer), "job-state.test",
                              {{"job", std::to_string(job)}, {"state", std::to_string(state)}, {"message", message}});
    }

    AppServer server;
};

TEST_F(ManyPrintersTest, APrinterInErrorHoldsOnlyItsOwnJob)
{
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
    const int held = std::atoi(submitted.Value("job-id").c_str());
    const IppRun waiting = JobState("jammed", held, 5, "/reports an error/");
    ASSERT_TRUE(waiting.passed) << waiting.output << server.Log();

    // Meanwhile the other printers print, each job as it prints alone.
    for (const std::string model : {"velto", "nimsa"}) {
        SCOPED_TRACE(model);
        const std::string raster = Raster(model);
        const IppRun first = Print(model, raster);
        EXPECT_EQ(first.Value("job-state"), "completed") << first.output << server.Log();
        const IppRun second = Print(model, raster);
        EXPECT_EQ(second.Value("job-state"), "completed") << second.output;
        EXPECT_TRUE(server.JobStream(model, std::atoi(first.Value("job-id").c_str())) ==
                    server.JobStream(model, std::atoi(second.Value("job-id").c_str())));
    }
    EXPECT_TRUE(JobState("jammed", held, 5, "/reports an error/").passed) << "the held job went on";

    const IppRun cancel =
        server.Ipptool(server.PrinterUri("jammed"), "cancel-job.test", {{"job", std::to_string(held)}});
    EXPECT_TRUE(cancel.passed) << cancel.output;
    EXPECT_TRUE(JobState("jammed", held, 7, "/.*/").passed) << server.Log();
    const IppRun after = Print("velto", Raster("velto"));
    EXPECT_EQ(after.Value("job-state"), "completed") << after.output;
}

}  // namespace
