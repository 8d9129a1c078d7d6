// Printers on socket:// URIs: the application prints to a network card printer
// (`cardsim serve` on a loopback port) with replies read from the connection.
// Its cards are the bytes the in-process virtual printer receives for the same
// job (whose stream the server tests compare with the filter's); replies that
// come split, late or twice do not disturb a job; a dropped connection ends the
// job with a message and shows the printer offline until the next job gets
// through.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AppServer.h"
#include "Files.h"
#include "NetworkPrinterProcess.h"
#include "cardsim/Decoder.h"

namespace {

using testsupport::NetworkPrinterProcess;
using testsupport::ReadFile;

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

class SocketPrinterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Ready()) << server.Log(); }
    void TearDown() override { EXPECT_TRUE(server.Stop()); }

    // A printer of the model on the network printer's port, with replies on
    // or off; the same on the in-process virtual printer ("virtual-NAME").
    void AddPrinters(const std::string& name, const std::string& model, int port, bool bidi)
    {
        const std::string driver = "corvale_" + model;
        ASSERT_TRUE(server.AddPrinter(name, "socket://127.0.0.1:" + std::to_string(port), driver)) << server.Log();
        ASSERT_TRUE(server.AddPrinter("virtual-" + name, "cardsim:/" + model, driver)) << server.Log();
        for (const std::string& printer : {name, "virtual-" + name}) {
            const IppRun set =
                server.Ipptool(server.PrinterUri(printer), "set-defaults.test",
                               {{"mode", "color"}, {"brightness", "0"}, {"bidi", bidi ? "true" : "false"}});
            ASSERT_TRUE(set.passed) << set.output;
        }
    }

    std::string Reasons(const std::string& printer) const
    {
        return server.Ipptool(server.PrinterUri(printer), "printer-reasons.test").Value("printer-state-reasons");
    }

    // The stream the in-process virtual printer got for the same raster.
    std::vector<unsigned char> VirtualStream(const std::string& name, const std::string& raster)
    {
        const IppRun run = server.PrintRaster("virtual-" + name, raster);
        EXPECT_EQ(run.Value("job-state"), "completed") << run.output << server.Log();
        return server.JobStream("virtual-" + name, std::atoi(run.Value("job-id").c_str()));
    }

    AppServer server;
};

TEST_F(SocketPrinterTest, CardsReachTheNetworkPrinterAsTheVirtualPrinterGetsThem)
{
    const struct {
        const char* name;
        const char* model;
        bool bidi;
    } cases[] = {{"velto-oneway", "velto", false}, {"velto-bidi", "velto", true}, {"nimsa-bidi", "nimsa", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkPrinterProcess network(CARDSIM_EXE, server.Dir().file(std::string("net-") + c.name),
                                      {"--model", c.model});
        ASSERT_GT(network.Port(), 0) << network.Log();
        AddPrinters(c.name, c.model, network.Port(), c.bidi);
        const std::string raster = server.SampleRaster(c.model);
        for (int job = 1; job <= 2; ++job) {  // the second job connects anew
            const IppRun run = server.PrintRaster(c.name, raster);
            EXPECT_EQ(run.Value("job-state"), "completed") << run.output << server.Log() << network.Log();
            EXPECT_EQ(ReadFile(network.JobFolder(job) + "/violations.txt"), "");
        }
        EXPECT_TRUE(Bytes(ReadFile(network.JobFolder(1) + "/stream.bin")) == VirtualStream(c.name, raster));
        EXPECT_TRUE(Bytes(ReadFile(network.JobFolder(2) + "/stream.bin")) == VirtualStream(c.name, raster));
    }
}

// Replies split in two, late (within the reply deadline) or doubled: the job
// prints as with a printer that answers at once. Command 2 is the feed, whose
// doubled reply must be dropped before the next command's reply is read.
TEST_F(SocketPrinterTest, SplitLateAndDoubledRepliesDoNotDisturbTheJob)
{
    const std::string raster = server.SampleRaster("velto");
    std::vector<unsigned char> expected;
    int printer = 0;
    for (const char* fault : {"split=2:3", "late=2:800", "double=2", "double=3"}) {
        SCOPED_TRACE(fault);
        NetworkPrinterProcess network(CARDSIM_EXE, server.Dir().file("net-" + std::to_string(++printer)),
                                      {"--model", "velto", "--fault", fault});
        ASSERT_GT(network.Port(), 0) << network.Log();
        const std::string name = "velto-" + std::to_string(printer);
        AddPrinters(name, "velto", network.Port(), true);
        if (expected.empty()) {
            expected = VirtualStream(name, raster);
        }
        const IppRun run = server.PrintRaster(name, raster);
        EXPECT_EQ(run.Value("job-state"), "completed") << run.output << server.Log() << network.Log();
        EXPECT_TRUE(Bytes(ReadFile(network.JobFolder(1) + "/stream.bin")) == expected);
        // The printer did answer as the fault says ("split", "late", "double").
        const std::string kind = std::string(fault).substr(0, std::string(fault).find('='));
        EXPECT_NE(ReadFile(network.JobFolder(1) + "/report.json").find("\"kind\": \"" + kind + "\""),
                  std::string::npos);
    }
}

TEST_F(SocketPrinterTest, DroppedConnectionEndsTheJobAndTheNextJobConnectsAgain)
{
    const std::string raster = server.SampleRaster("velto");
    const std::string folder = server.Dir().file("net-drop");
    auto dropping = std::make_unique<NetworkPrinterProcess>(
        CARDSIM_EXE, folder, std::vector<std::string>{"--model", "velto", "--fault", "reset=3"});
    const int port = dropping->Port();
    ASSERT_GT(port, 0) << dropping->Log();
    AddPrinters("velto", "velto", port, true);

    const IppRun dropped = server.PrintRaster("velto", raster);
    EXPECT_EQ(dropped.Value("job-state"), "aborted") << dropped.output << server.Log();
    const std::string message = dropped.Value("job-state-message");
    RecordProperty("dropped_job_message", message);
    EXPECT_EQ(message.rfind("The card printer at 127.0.0.1:" + std::to_string(port) + " ", 0), 0u) << message;
    EXPECT_NE(Reasons("velto").find("offline"), std::string::npos) << Reasons("velto");

    dropping.reset();
    NetworkPrinterProcess answering(CARDSIM_EXE, folder, {"--model", "velto"}, port);
    ASSERT_EQ(answering.Port(), port) << answering.Log();
    const IppRun next = server.PrintRaster("velto", raster);
    EXPECT_EQ(next.Value("job-state"), "completed") << next.output << server.Log() << answering.Log();
    EXPECT_EQ(ReadFile(answering.JobFolder(2) + "/violations.txt"), "");
    EXPECT_EQ(Reasons("velto").find("offline"), std::string::npos) << Reasons("velto");
}

}  // namespace
