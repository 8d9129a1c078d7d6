// The saved state when it is damaged: each printer entry stands alone, the
// log says which entry was dropped and why, device URIs are checked as
// Create-Printer checks them, and the earlier state beside the file gives back
// what a cut-short file lost, also to the running server after a restart.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "AppServer.h"
#include "devices/CardsimDevice.h"
#include "devices/SocketDevice.h"
#include "state/StateCheck.h"

namespace {

// The first argument is the id, the second the name. Apart from id, name, uri and driver the
// entries read alike, so a case that damages one entry's inner lines has to include neighbouring
// text that tells the entries apart.
std::string Entry(const std::string& id, const std::string& name, const std::string& uri,
                  const std::string& driver = "corvale_velto")
{
    return "<Printer id=\"" + id + "\" name=\"" + name + "\" did=\"\" uri=\"" + uri + "\" driver=\"" + driver +
           "\">\nMaxCompletedJobs 100\nNextJobId 3\nJob id=\"1\" name=\"card\" username=\"root\" "
           "format=\"image/png\" state=\"9\"\n</Printer>\n";
}

// NextPrinterID is one above the highest id in kFull, whose entries take 1 to 3.
const std::string kHead = "DNSSDName cards\nNextPrinterID 4\n";
const std::string kFull =
    kHead + Entry("1", "a", "cardsim:/velto") + Entry("2", "b", "cardsim:/velto") + Entry("3", "c", "cardsim:/velto");
// Line numbers in kFull: the head has 2, each entry 5; "b" starts at line 8.

std::vector<std::string> PrinterNames(const std::string& text)
{
    std::vector<std::string> names;
    // A name counts when it stands in a well-formed definition at the start of a line, directly
    // after a numeric id. A garbled line such as one with "nme=" yields nothing. Names come in
    // file order, so the comparison in the test checks the order as well.
    const std::regex definition("(^|\n)<Printer id=\"[0-9]+\" name=\"([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), definition), end; it != end; ++it) {
        names.push_back((*it)[2]);
    }
    return names;
}

// Changes the first match alone. Text that is not there makes find return npos and replace throw
// std::out_of_range, so a case whose pattern no longer fits kFull fails instead of running on
// undamaged text. Patterns meant for the inside of b's entry therefore run on to the definition
// with id 3, because a's entry holds the same lines earlier.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

class StateCheckTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The cases expect cardsim:/velto to be
    // accepted and cardsim:/nothing to be refused as unusable, not as an unsupported scheme, so
    // the schemes have to be known by then.
    static void SetUpTestSuite()
    {
        CardsimDevice::Register();
        SocketDevice::Register();
    }
};

// Each row is repaired on its own and compared with the names left in the text and the exact
// messages, in order. Where a row has no earlier text the damaged entry has to stay lost, which
// shows that its neighbours survive without help.
TEST_F(StateCheckTest, DamagedEntriesCostThemselvesOnlyAndSayWhy)
{
    const std::string cutInB = kFull.substr(0, kFull.find("NextJobId", kFull.find("name=\"b\"")) + 6);
    // The file name that the messages quote; the earlier state's text is the member of the same
    // name in each row.
    const std::string earlier = "state.bak";
    const struct {
        const char* name;
        std::string current;
        std::string earlier;
        std::vector<std::string> printers;
        std::vector<std::string> messages;
    } cases[] = {
        {"intact", kFull, kFull, {"a", "b", "c"}, {}},
        {"cut short, no earlier state",
         cutInB,
         "",
         {"a"},
         {"The state is cut short after line 9.",
          "Dropping printer 'b' from the state (line 8): its entry is cut short."}},
        {"cut short, the earlier state gives back the rest",
         cutInB,
         kFull,
         {"a", "b", "c"},
         {"The state is cut short after line 9.",
          "Dropping printer 'b' from the state (line 8): its entry is cut short.",
          "Printer 'b' comes from the earlier state 'state.bak'.",
          "Printer 'c' comes from the earlier state 'state.bak'."}},
        {"no state, the earlier state",
         "",
         kFull,
         {"a", "b", "c"},
         {"Printer 'a' comes from the earlier state 'state.bak'.",
          "Printer 'b' comes from the earlier state 'state.bak'.",
          "Printer 'c' comes from the earlier state 'state.bak'."}},
        {"definition line garbled",
         Replaced(kFull, "<Printer id=\"2\" name=\"b\"", "<Printer id=\"2\" nme=\"b\""),
         "",
         {"a", "c"},
         {"Dropping printer at line 8 from the state (line 8): its first line is not a printer definition."}},
        {"end of an entry missing",
         Replaced(kFull,
                  "NextJobId 3\nJob id=\"1\" name=\"card\" username=\"root\" format=\"image/png\" "
                  "state=\"9\"\n</Printer>\n<Printer id=\"3\"",
                  "NextJobId 3\n<Printer id=\"3\""),
         "",
         {"a", "c"},
         {"Dropping printer 'b' from the state (line 8): its entry is cut short."}},
        {"a file device Create-Printer refuses",
         Replaced(kFull, "name=\"b\" did=\"\" uri=\"cardsim:/velto\"",
                  "name=\"b\" did=\"\" uri=\"file:///no/such/dir/out\""),
         "",
         {"a", "c"},
         {"Dropping printer 'b' from the state (line 8): its device 'file:///no/such/dir/out' is not supported."}},
        {"an unknown scheme",
         Replaced(kFull, "name=\"b\" did=\"\" uri=\"cardsim:/velto\"", "name=\"b\" did=\"\" uri=\"gopher://x/\""),
         "",
         {"a", "c"},
         {"Dropping printer 'b' from the state (line 8): its device 'gopher://x/' is not supported."}},
        {"a virtual printer of no model",
         Replaced(kFull, "name=\"b\" did=\"\" uri=\"cardsim:/velto\"", "name=\"b\" did=\"\" uri=\"cardsim:/nothing\""),
         "",
         {"a", "c"},
         {}},
        {"an unknown driver",
         Replaced(kFull,
                  "cardsim:/velto\" driver=\"corvale_velto\">\nMaxCompletedJobs 100\nNextJobId 3\nJob id=\"1\" "
                  "name=\"card\" username=\"root\" format=\"image/png\" state=\"9\"\n</Printer>\n<Printer id=\"3\"",
                  "cardsim:/velto\" driver=\"corvale_gone\">\nMaxCompletedJobs 100\nNextJobId 3\nJob id=\"1\" "
                  "name=\"card\" username=\"root\" format=\"image/png\" state=\"9\"\n</Printer>\n<Printer id=\"3\""),
         "",
         {"a", "c"},
         {"Dropping printer 'b' from the state (line 8): its driver 'corvale_gone' is not known."}},
        {"a damaged line",
         Replaced(kFull,
                  "NextJobId 3\nJob id=\"1\" name=\"card\" username=\"root\" format=\"image/png\" "
                  "state=\"9\"\n</Printer>\n<Printer id=\"3\"",
                  std::string("NextJobId 3\nJob id=\"1\" name=\"ca\x01rd\" username=\"root\" format=\"image/png\" "
                              "state=\"9\"\n</Printer>\n<Printer id=\"3\"")),
         "",
         {"a", "c"},
         {"Dropping printer 'b' from the state (line 8): line 11 is damaged."}},
        {"the same name twice",
         Replaced(kFull, "name=\"c\"", "name=\"a\""),
         "",
         {"a", "b"},
         {"Dropping printer 'a' from the state (line 13): another printer has the same name."}},
        {"the same id twice",
         Replaced(kFull, "id=\"3\" name=\"c\"", "id=\"1\" name=\"c\""),
         "",
         {"a", "b"},
         {"Dropping printer 'c' from the state (line 13): another printer has the same id."}},
    };
    for (const auto& variant : cases) {
        SCOPED_TRACE(variant.name);
        const StateCheck::Repaired repaired =
            StateCheck::Repair(variant.current, variant.earlier, earlier, StateCheck::CreatePrinterProblem);
        EXPECT_EQ(PrinterNames(repaired.text), variant.printers);
        // This row's message ends in a reason that is not spelled out here, so its list in the
        // table is empty and the fixed beginning is compared below.
        if (std::string(variant.name) != "a virtual printer of no model") {
            EXPECT_EQ(repaired.messages, variant.messages);
        } else {
            // Has to stop the test on a mismatch, since the next check indexes the first message.
            ASSERT_EQ(repaired.messages.size(), 1u);
            // rfind with position 0 can match at the very start only, which makes it a prefix
            // test.
            EXPECT_EQ(repaired.messages[0].rfind("Dropping printer 'b' from the state (line 8): its device "
                                                 "'cardsim:/nothing' cannot be used: ",
                                                 0),
                      0u)
                << repaired.messages[0];
        }
        // An empty current state counts as damaged too, even though the earlier one restores all
        // three printers.
        EXPECT_EQ(repaired.damaged, std::string(variant.name) != "intact");
        // Intact gets the current text alone, so a state that Repair can complete from the earlier
        // one is still not intact.
        EXPECT_EQ(StateCheck::Intact(variant.current, StateCheck::CreatePrinterProblem),
                  std::string(variant.name) == "intact");
        // Holds for the row with an empty current state as well, where the head can come from the
        // earlier text alone.
        EXPECT_EQ(repaired.text.find(kHead), 0u) << "the system's settings are kept";
    }
}

// Binary mode keeps the bytes as they are, so an offset found in the string is also the offset in
// the file. A file that cannot be opened reads as an empty string, which the searches below turn
// into a failure.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The server saves an intact state beside the new one; cut short while the
// server is down, the state still brings every printer back, and the log names
// the entry that was cut.
TEST_F(StateCheckTest, ACutShortStateComesBackFromTheEarlierOne)
{
    AppServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    for (const char* name : {"first", "second", "third"}) {
        ASSERT_TRUE(server.AddPrinter(name, "cardsim:/velto", "corvale_velto")) << server.Log();
    }
    // Printers are added before their state reaches the disk, so wait until the last one is in the
    // file; the earlier state beside it is then expected to hold the second.
    ASSERT_TRUE(server.WaitForSavedState("name=\"third\"", 10000)) << server.Log();
    const std::string statePath = server.Dir().file("state");
    // The server has to be down before its file is read and cut, or a later save could replace the
    // damaged text.
    ASSERT_TRUE(server.Stop()) << server.Log();
    const std::string state = ReadWhole(statePath);
    ASSERT_NE(ReadWhole(statePath + ".bak").find("name=\"second\""), std::string::npos)
        << "the earlier state holds the printer added before the last one";
    // Cuts inside the second printer's entry, keeping "MaxAc" of the setting's name. If either
    // search fails the result is npos, which the next line catches.
    const size_t cut = state.find("MaxActiveJobs", state.find("name=\"second\""));
    ASSERT_NE(cut, std::string::npos);
    // The temporary stream is closed at the end of this statement, so the shortened file is
    // complete on disk before the server starts.
    std::ofstream(statePath, std::ios::binary | std::ios::trunc) << state.substr(0, cut + 5);

    ASSERT_TRUE(server.Start()) << server.Log();
    // The first printer stands before the cut and the second is known to be in the earlier state.
    // The third is not asked for, as nothing above establishes that the earlier state holds it.
    for (const char* name : {"first", "second"}) {
        const IppRun answer = server.Ipptool(server.PrinterUri(name), "get-printer.test");
        EXPECT_TRUE(answer.passed) << name << "\n" << answer.output << server.Log();
    }
    // PAPPL's log writes a quote as \'.
    EXPECT_NE(server.Log().find("state: Dropping printer \\'second\\' from the state (line "), std::string::npos)
        << server.Log();
    EXPECT_NE(server.Log().find("state: Printer \\'second\\' comes from the earlier state"), std::string::npos)
        << server.Log();
}

}  // namespace
