// The canaries of the seam to PAPPL: each definition the application puts in
// the place of a PAPPL or libcups function must answer PAPPL's calls. A
// library that binds its own calls (linked with -Bsymbolic-functions, or a
// release that renamed a function) would have PAPPL's own function answer,
// silently. The server writes each replacement that answered to the file
// CORVALE_SEAM_TRACE names, when PAPPL or libcups called it (the
// application's own calls do not count); one session drives it through the
// paths that reach every replacement, and each replacement of the seam's
// table is a case of its own.

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "AppServer.h"
#include "CardFiles.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "WebClient.h"
#include "pappl/Seam.h"

namespace {

std::set<std::string> ReadTrace(const std::string& path)
{
    std::set<std::string> answered;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        answered.insert(line);
    }
    return answered;
}

// A server that prints, lists, answers and serves its pages.
std::set<std::string> AnsweredInASession(const testsupport::TempDir& dir)
{
    const std::string trace = dir.file("session.trace");
    setenv("CORVALE_SEAM_TRACE", trace.c_str(), 1);
    AppServer server;
    unsetenv("CORVALE_SEAM_TRACE");
    EXPECT_TRUE(server.Ready()) << server.Console();
    EXPECT_TRUE(server.AddPrinter("velto", "cardsim:/velto", "corvale_velto")) << server.Log();
    // A subscription to the jobs' events, read once the jobs are in.
    const std::string hostile = std::string(IPP_TEST_DIR) + "/../hostile/";
    const IppRun subscribed = server.Ipptool(server.PrinterUri("velto"), hostile + "subscribe.test");
    EXPECT_TRUE(subscribed.passed) << subscribed.output;
    // Streamed raster, then a picture that is spooled and queued.
    EXPECT_TRUE(server.PrintRaster("velto", server.SampleRaster("velto")).passed) << server.Log();
    const std::string png = dir.file("picture.png");
    EXPECT_TRUE(cardfiles::WritePng(png, 200, 120));
    EXPECT_TRUE(server
                    .Ipptool(server.PrinterUri("velto"), "print-job.test",
                             {{"file", png}, {"format", "image/png"}, {"sides", "one-sided"}, {"mode", "color"}})
                    .passed)
        << server.Log();
    const IppRun held =
        server.Ipptool(server.PrinterUri("velto"), "queue-held-job.test", {{"file", png}, {"format", "image/png"}});
    EXPECT_TRUE(held.passed) << held.output;
    EXPECT_TRUE(server.Ipptool(server.PrinterUri("velto"), "release-job.test", {{"job", held.Value("job-id")}}).passed);
    EXPECT_TRUE(server.JobState("velto", std::atoi(held.Value("job-id").c_str()), 9, "The job is printed.").passed)
        << server.Log();
    const IppRun another =
        server.Ipptool(server.PrinterUri("velto"), "queue-held-job.test", {{"file", png}, {"format", "image/png"}});
    EXPECT_TRUE(
        server.Ipptool(server.PrinterUri("velto"), "cancel-job.test", {{"job", another.Value("job-id")}}).passed);
    EXPECT_TRUE(server.Ipptool(server.PrinterUri("velto"), "all-jobs.test").passed);
    const IppRun events = server.Ipptool(server.PrinterUri("velto"), hostile + "get-notifications.test",
                                         {{"sub", subscribed.Value("notify-subscription-id")}});
    // (ipptool fails the answer for PAPPL's empty notify-subscription-uuid.)
    EXPECT_NE(events.output.find("notify-subscribed-event (keyword) = job-created"), std::string::npos)
        << subscribed.output << events.output;
    EXPECT_TRUE(server
                    .Ipptool(server.PrinterUri("velto"), "set-defaults.test",
                             {{"mode", "color"}, {"brightness", "0"}, {"bidi", "true"}})
                    .passed)
        << server.Log();
    // The printer's page lists its jobs and carries its forms; a form of
    // PAPPL's own is sent back to it.
    WebClient web("localhost", server.Port());
    EXPECT_EQ(web.Get("/velto/").status, 200);
    EXPECT_EQ(web.SubmitForm("/velto/", {{"action", "none"}}).status, 200);
    // The next start cleans the history it brings back.
    server.Stop();
    setenv("CORVALE_SEAM_TRACE", trace.c_str(), 1);
    EXPECT_TRUE(server.Start()) << server.Console();
    unsetenv("CORVALE_SEAM_TRACE");
    EXPECT_TRUE(server.Ipptool(server.PrinterUri("velto"), "get-printer.test").passed) << server.Log();
    server.Stop();
    return ReadTrace(trace);
}

// A server that cannot listen anywhere ends its loop at once, and PAPPL
// deletes its system.
std::set<std::string> AnsweredByAServerThatEnds(const testsupport::TempDir& dir)
{
    const std::string trace = dir.file("ending.trace");
    testsupport::ChildSetup setup;
    setup.program = APP_EXE;
    setup.argv = {"corvale-printer-app",
                  "server",
                  "-o",
                  "listen-hostname=no-such-host.invalid",
                  "-o",
                  "socket=" + dir.file("no-such-folder/server.sock"),
                  "-o",
                  "state-file=" + dir.file("ending.state"),
                  "-o",
                  "spool-directory=" + dir.file("ending-spool"),
                  "-o",
                  "log-file=" + dir.file("ending.log")};
    setup.setEnv = {{"CORVALE_SEAM_TRACE", trace}, {"CORVALE_PPD_DIR", PPD_DIR}};
    setup.descriptors = {testsupport::ChildDescriptor::File(0, "/dev/null", O_RDONLY),
                         testsupport::ChildDescriptor::File(1, dir.file("ending.out"), O_WRONLY | O_CREAT),
                         testsupport::ChildDescriptor::File(2, dir.file("ending.out"), O_WRONLY | O_CREAT)};
    testsupport::ChildProcess server(setup);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server.Ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(server.Ended()) << "the server without listeners did not end";
    return ReadTrace(trace);
}

class SeamCanaryTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<testsupport::TempDir>("cvcp_seam");
        s_answered = AnsweredInASession(*s_dir);
        for (const std::string& symbol : AnsweredByAServerThatEnds(*s_dir)) {
            s_answered.insert(symbol);
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static std::set<std::string> s_answered;
};

std::unique_ptr<testsupport::TempDir> SeamCanaryTest::s_dir;
std::set<std::string> SeamCanaryTest::s_answered;

std::vector<const char*> ReplacedSymbols()
{
    std::vector<const char*> symbols;
    for (const Seam::Entry& entry : Seam::Entries()) {
        if (entry.use == Seam::Use::Replaced) {
            symbols.push_back(entry.symbol);
        }
    }
    return symbols;
}

}  // namespace

TEST_P(SeamCanaryTest, TheApplicationsDefinitionAnswersPapplsCalls)
{
    EXPECT_EQ(s_answered.count(GetParam()), 1u)
        << GetParam() << " never answered: PAPPL's own definition took its calls";
}

INSTANTIATE_TEST_SUITE_P(Replaced, SeamCanaryTest, ::testing::ValuesIn(ReplacedSymbols()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
