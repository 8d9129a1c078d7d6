// The application as a server on a local port, asked with ipptool: a Velto on
// the virtual printer prints PWG raster and PNG documents, and the command
// stream it receives for a raster card is the stream the CUPS filter writes
// for the same card and settings.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AppServer.h"
#include "WebClient.h"
#include "CardFiles.h"
#include "ChildProcess.h"
#include "Files.h"
#include "driver/ModelCatalog.h"
#include "driver/SampleCard.h"
#include "server/ServiceDiscovery.h"
#include "cardsim/Decoder.h"

namespace {

// A file that cannot be opened gives an empty vector, which ExpectSameStreamAsFilter reports as a
// failure.
std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture for each test, so each has a server, port and folder of its own
// and job numbers start again. SetUp adds the printer "velto". The helpers form a chain: Raster
// writes an input file, Print sends it and gives the job id, and ExpectSameStreamAsFilter compares
// what the virtual printer received with the filter's output.
class AppServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, while TearDown still runs.
        ASSERT_TRUE(server.Ready()) << server.Log();
        ASSERT_TRUE(server.AddPrinter("velto", "cardsim:/velto", "corvale_velto")) << server.Log();
    }

    // The server stops when asked, and neither AddressSanitizer nor
    // UndefinedBehaviorSanitizer (in a sanitizer build) found a fault in it.
    void TearDown() override
    {
        // The server is stopped before its console is read, so that anything it prints while
        // shutting down is searched too.
        EXPECT_TRUE(server.Stop());
        const std::string console = server.Console();
        EXPECT_EQ(console.find("ERROR: AddressSanitizer"), std::string::npos) << console;
        // UndefinedBehaviorSanitizer by default reports and lets the program go on, so a clean end
        // alone would not show such a fault.
        EXPECT_EQ(console.find("runtime error:"), std::string::npos) << console;
    }

    // The model must be one the catalogue knows, named without its "corvale_" prefix, because the
    // result of Find is dereferenced directly.
    std::string Raster(const std::string& name, int pages, const char* sides, const std::string& model = "velto",
                       SampleCard::Tone tone = SampleCard::Tone::Colour) const
    {
        const std::string path = server.Dir().file(name);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_TRUE(SampleCard::Write(path, *ModelCatalog::Find("corvale_" + model), pages, sides, tone));
        return path;
    }

    // Prints a document and waits for the job's end; its job id, or 0.
    int Print(const std::string& file, const std::string& format, const std::string& sides, const std::string& mode,
              int expectedImpressions, const std::string& printer = "velto")
    {
        const IppRun run = server.Ipptool(server.PrinterUri(printer), "print-job.test",
                                          {{"file", file}, {"format", format}, {"sides", sides}, {"mode", mode}});
        EXPECT_TRUE(run.passed) << run.output << server.Log();
        EXPECT_EQ(run.Value("job-state"), "completed") << run.output << server.Log();
        EXPECT_EQ(run.Value("job-state-message"), "The job is printed.") << run.output;
        // Impressions count printed sides, not cards: a two-sided card counts 2.
        EXPECT_EQ(run.Value("job-impressions-completed"), std::to_string(expectedImpressions)) << run.output;
        // Value gives an empty string when no job-id was shown, and atoi turns that into 0.
        return std::atoi(run.Value("job-id").c_str());
    }

    // The filter's stream for the raster file with these PPD options, run as CUPS runs it.
    std::vector<unsigned char> FilterStream(int jobId, const std::string& options, const std::string& raster,
                                            const std::string& model) const
    {
        testsupport::ChildSetup setup;
        setup.program = FILTER_EXE;
        // The arguments have the order CUPS gives a filter: job id, user, title, copies, options
        // and file. The options are PPD names and values, not the IPP attributes the application
        // receives.
        setup.argv = {"rastertocorvcp", std::to_string(jobId), "root", "card", "1", options, raster};
        setup.setEnv = {{"PPD", std::string(PPD_DIR) + "/" + model + ".ppd"}};
        const std::string out = server.Dir().file("filter.out");
        // The filter's standard output is the stream for the printer, so its messages go to
        // another file and cannot mix with the bytes compared later.
        setup.descriptors = {
            testsupport::ChildDescriptor::File(0, "/dev/null", O_RDONLY),
            testsupport::ChildDescriptor::File(1, out, O_WRONLY | O_CREAT | O_TRUNC),
            testsupport::ChildDescriptor::File(2, server.Dir().file("filter.err"), O_WRONLY | O_CREAT | O_TRUNC)};
        EXPECT_TRUE(testsupport::ChildProcess::Run(setup).Succeeded());
        return ReadBytes(out);
    }

    // Checks the application's stream in two ways: the decoder must accept it with the expected
    // number of cards, and it must equal the filter's stream byte for byte. Equality alone would
    // also hold if both programs made the same mistake.
    void ExpectSameStreamAsFilter(int jobId, const std::string& filterOptions, const std::string& raster, size_t cards,
                                  const std::string& model = "velto")
    {
        // A failed ASSERT leaves this helper only; the calling test goes on with its next
        // statement.
        ASSERT_GT(jobId, 0);
        cardsim::Model decoderModel;
        ASSERT_TRUE(cardsim::modelFromName(model, decoderModel));
        // The model's name also serves as the printer's name here, so the printer under test must
        // be called after its model.
        const std::vector<unsigned char> stream = server.JobStream(model, jobId);
        const cardsim::DecodeResult decoded = cardsim::decode(stream, decoderModel);
        EXPECT_TRUE(decoded.ok) << (decoded.violations.empty() ? "" : decoded.violations.front().message);
        EXPECT_EQ(decoded.cards.size(), cards);
        const std::vector<unsigned char> expected = FilterStream(jobId, filterOptions, raster, model);
        // Without this, two empty streams would count as equal.
        ASSERT_FALSE(expected.empty());
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of the whole
        // contents of both vectors.
        EXPECT_TRUE(stream == expected) << "app stream " << stream.size() << " bytes, filter stream " << expected.size()
                                        << " bytes";
    }

    AppServer server;
};

TEST_F(AppServerTest, VeltoOffersItsCardResolutionSidesColourModesAndPpdOptions)
{
    // The expected attributes stand in the ipptool file; its exit status covers them all, and the
    // output names the one that failed.
    const IppRun run = server.Ipptool(server.PrinterUri("velto"), "velto-attributes.test");
    EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(AppServerTest, PwgRasterJobsSendTheFiltersStream)
{
    struct Case {
        const char* sides;
        const char* mode;
        int pages;
        size_t cards;
        const char* filterOptions;
    };
    // Each row says the same thing twice, in IPP words for the application and in PPD words for
    // the filter: "two-sided-long-edge" is Duplex=DuplexNoTumble and "monochrome" is
    // ColorModel=Gray. The second row has 2 pages but 1 card, since both sides go on the same
    // card.
    const Case cases[] = {
        {"one-sided", "color", 1, 1, "Duplex=None ColorModel=RGB Resolution=300dpi"},
        {"two-sided-long-edge", "monochrome", 2, 1, "Duplex=DuplexNoTumble ColorModel=Gray Resolution=300dpi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sides) + " " + c.mode);
        const std::string raster = Raster(std::string("card-") + c.sides + ".pwg", c.pages, c.sides);
        // The page count is also the expected number of impressions: 2 for the two-sided row,
        // although it makes one card.
        const int job = Print(raster, "image/pwg-raster", c.sides, c.mode, c.pages);
        ExpectSameStreamAsFilter(job, c.filterOptions, raster, c.cards);
    }
}

// Nimsa speaks the framed command set at 600 dpi: each job's frames are
// numbered from the start again. VeltoRW prints grey pages only; its grey
// raster reaches the pipeline as the RGB page the filter reads.
TEST_F(AppServerTest, OtherModelsSendTheFiltersStreamJobAfterJob)
{
    struct Case {
        const char* model;
        const char* mode;
        SampleCard::Tone sent;
        SampleCard::Tone filterReads;
        const char* filterOptions;
    };
    // "sent" is the raster the application gets and "filterReads" the one the filter gets. They
    // differ for veltorw only, where the same grey card is written once as grey and once as RGB.
    const Case cases[] = {
        {"nimsa", "color", SampleCard::Tone::Colour, SampleCard::Tone::Colour,
         "Duplex=None ColorModel=RGB Resolution=600dpi"},
        {"veltorw", "monochrome", SampleCard::Tone::Grey, SampleCard::Tone::GreyAsRgb, "Resolution=300dpi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The printer is named after its model, which ExpectSameStreamAsFilter needs to find the
        // job's folder.
        ASSERT_TRUE(server.AddPrinter(c.model, std::string("cardsim:/") + c.model, std::string("corvale_") + c.model));
        const std::string sent = Raster(std::string(c.model) + ".pwg", 1, "one-sided", c.model, c.sent);
        const std::string filterInput =
            Raster(std::string(c.model) + "-rgb.pwg", 1, "one-sided", c.model, c.filterReads);
        // The filter is a new process in both rounds, so its stream starts from the beginning each
        // time. The second round fails if the server carries anything that shows in the stream,
        // such as a frame number, over from the first job.
        for (int round = 0; round < 2; ++round) {
            const int job = Print(sent, "image/pwg-raster", "one-sided", c.mode, 1, c.model);
            ExpectSameStreamAsFilter(job, c.filterOptions, filterInput, 1, c.model);
        }
    }
}

TEST_F(AppServerTest, VendorAttributesOfTheJobAndPrinterDefaultsReachThePipeline)
{
    // One setting comes from the printer's default (brightness 30) and two from the job (ribbon k,
    // contrast 20). The filter gets all three as job options, so equal streams show that both
    // sources were merged.
    const IppRun set = server.Ipptool(server.PrinterUri("velto"), "set-brightness-default.test", {{"value", "30"}});
    ASSERT_TRUE(set.passed) << set.output;
    const std::string raster = Raster("card.pwg", 1, "one-sided");
    const IppRun run = server.Ipptool(server.PrinterUri("velto"), "print-job-options.test",
                                      {{"file", raster}, {"rbn", "k"}, {"contrast", "20"}});
    ASSERT_TRUE(run.passed) << run.output << server.Log();
    EXPECT_EQ(run.Value("job-state"), "completed");
    const int job = std::atoi(run.Value("job-id").c_str());
    ExpectSameStreamAsFilter(job, "Duplex=None ColorModel=RGB Resolution=300dpi Rbn=K ContrastF=20 BrightnessF=30",
                             raster, 1);
    const cardsim::DecodeResult decoded = cardsim::decode(server.JobStream("velto", job), cardsim::Model::Velto);
    // The page is a colour raster, so black as the only panel shows that the ribbon setting took
    // effect, which equal streams alone would not prove.
    EXPECT_EQ(cardfiles::PanelNames(decoded), std::vector<std::string>{"Black"});
}

// A value that is not one of the option's (out of range, off its step,
// unknown, of another syntax) is refused with the attribute named in the
// unsupported-attributes group; a job that does not ask for fidelity is taken
// without it. The default stays as it was.
TEST_F(AppServerTest, BadVendorValuesAreRefusedOverIppAndInTheWebForm)
{
    const std::string raster = Raster("card.pwg", 1, "one-sided");
    // The order of the rows matters, because they share one printer. The row that sets rbn to k
    // succeeds, so the rows after it expect "k" as the default where the earlier ones expect
    // "ymcko". The last row prints with brightness 30 and still expects the default 0, since a
    // job's value does not change the printer's.
    const struct {
        const char* operation;  // Set-Printer-Attributes sets "<name>-default"
        const char* fidelity;   // "" when the job does not say
        const char* name;
        const char* syntax;
        const char* value;
        const char* status;
        const char* defaultAfter;
    } cases[] = {
        {"Set-Printer-Attributes", "", "brightness-f", "integer", "99999",
         "client-error-attributes-or-values-not-supported", "0"},
        {"Set-Printer-Attributes", "", "brightness-f", "integer", "15",
         "client-error-attributes-or-values-not-supported", "0"},
        {"Set-Printer-Attributes", "", "rbn", "keyword", "no-such-ribbon",
         "client-error-attributes-or-values-not-supported", "ymcko"},
        {"Set-Printer-Attributes", "", "rbn", "integer", "3", "client-error-attributes-or-values-not-supported",
         "ymcko"},
        {"Set-Printer-Attributes", "", "cms", "text", "<script>alert(1)</script>",
         "client-error-attributes-or-values-not-supported", "true"},
        {"Set-Printer-Attributes", "", "rbn", "keyword", "k", "successful-ok", "k"},
        {"Print-Job", "true", "brightness-f", "integer", "99999", "client-error-attributes-or-values-not-supported",
         "0"},
        {"Print-Job", "true", "rbn", "integer", "3", "client-error-attributes-or-values-not-supported", "k"},
        {"Print-Job", "", "brightness-f", "integer", "99999", "successful-ok-ignored-or-substituted-attributes", "0"},
        {"Validate-Job", "false", "rbn", "keyword", "nope", "successful-ok-ignored-or-substituted-attributes", "k"},
        {"Print-Job", "true", "brightness-f", "integer", "30", "successful-ok", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.name + "=" + c.value + " fidelity=" + c.fidelity);
        const bool isSet = std::string(c.operation) == "Set-Printer-Attributes";
        // True for successful-ok-ignored-or-substituted-attributes as well: that job is taken, but
        // the attribute is still returned as unsupported.
        const bool refused = std::string(c.status) != "successful-ok";
        // The same option has two names: "brightness-f" in a job and "brightness-f-default" when
        // it is set on the printer.
        const std::string attribute = std::string(c.name) + (isSet ? "-default" : "");
        // Builds an ipptool file with two requests: the operation under test, then a
        // Get-Printer-Attributes that checks the default left behind.
        std::ostringstream test;
        test << "{\n OPERATION " << c.operation << "\n GROUP operation-attributes-tag\n"
             << " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
             << " ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n";
        if (!isSet) {
            test << " ATTR mimeMediaType document-format image/pwg-raster\n";
        }
        // An empty string leaves the attribute out altogether, which is a different request from
        // sending false.
        if (*c.fidelity != '\0') {
            test << " ATTR boolean ipp-attribute-fidelity " << c.fidelity << "\n";
        }
        test << " GROUP " << (isSet ? "printer" : "job") << "-attributes-tag\n ATTR " << c.syntax << " " << attribute
             << " \"" << c.value << "\"\n";
        // Validate-Job checks the attributes of a job without a document, so Print-Job alone gets
        // a FILE line.
        if (std::string(c.operation) == "Print-Job") {
            test << " FILE " << raster << "\n";
        }
        test << " STATUS " << c.status << "\n";
        test << (refused ? " EXPECT " + attribute + " IN-GROUP unsupported-attributes-tag\n" : "");
        // Position 0 means the status begins with "client-error". Such an answer must not carry a
        // job-id, because no job may have been made.
        test << (std::string(c.status).find("client-error") == 0 ? " EXPECT !job-id\n" : "") << " DISPLAY job-id\n}\n";
        test << "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
             << " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
             << " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes " << c.name << "-default\n"
             << " EXPECT " << c.name << "-default WITH-VALUE \"" << c.defaultAfter << "\"\n}\n";
        const std::string file = server.Dir().file("value-check.test");
        // The temporary stream closes the file at the end of the statement, so the text is
        // complete before ipptool opens it. The full path makes IpptoolSetup take the file as it
        // is.
        std::ofstream(file) << test.str();
        const IppRun run = server.Ipptool(server.PrinterUri("velto"), file);
        EXPECT_TRUE(run.passed) << run.output;
    }

    WebClient web("localhost", server.Port());
    // The same kind of values, sent through the web form. A refusal is still a page with status
    // 200, so the banner text tells the outcome. The last row is a valid value and shows that the
    // form does save.
    const struct {
        const char* field;
        const char* value;
        const char* banner;
    } forms[] = {
        {"brightness-f", "99999", "Brightness, front: 99999 is not one of its values."},
        {"rbn", "<script>alert(1)</script>", "Ribbon: &lt;script>alert(1)&lt;/script> is not one of its values."},
        {"print-color-mode", "bi-level", "Colour mode: bi-level is not one of its values."},
        {"brightness-f", "-20", "Changes saved."},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(std::string(form.field) + "=" + form.value);
        const WebPage page = web.SubmitForm("/velto/printing", {{form.field, form.value}});
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(form.banner), std::string::npos) << page.body;
        // The refused value is repeated in the banner, where its "<" must arrive as "&lt;" so that
        // the browser shows it as text.
        EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    }
    const WebPage after = web.Get("/velto/printing");
    // The -20 comes from the last form, the ribbon k from the Set-Printer-Attributes row further
    // up. Finding both selected shows that the refused forms changed neither.
    EXPECT_NE(after.body.find("<option value=\"-20\" selected>"), std::string::npos);
    EXPECT_NE(after.body.find("<option value=\"k\" selected>Black only (K)</option>"), std::string::npos);
}

// "drivers" lists the models in the process itself: no state is loaded or
// written and no port is opened (a home folder of its own shows a state file
// it would write). A start without a DNS-SD daemon says so once, as info.
TEST_F(AppServerTest, DriversAreListedWithoutAServerAndAMissingDnsSdDaemonIsNoError)
{
    const std::string home = server.Dir().file("drivers-home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    testsupport::ChildSetup setup;
    setup.program = APP_EXE;
    setup.argv = {"corvale-printer-app", "drivers"};
    setup.setEnv = {{"HOME", home}, {"CORVALE_PPD_DIR", PPD_DIR}};
    const std::string out = server.Dir().file("drivers.out");
    setup.descriptors = {testsupport::ChildDescriptor::File(0, "/dev/null", O_RDONLY),
                         testsupport::ChildDescriptor::File(1, out, O_WRONLY | O_CREAT | O_TRUNC),
                         testsupport::ChildDescriptor::File(2, out, O_WRONLY | O_APPEND)};
    ASSERT_TRUE(testsupport::ChildProcess::Run(setup).Succeeded());
    std::ifstream listed(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(listed, line);) {
        lines.push_back(line);
    }
    // Standard error goes to the same file, so a warning printed beside the list would raise the
    // line count and fail here too.
    ASSERT_EQ(lines.size(), ModelCatalog::Drivers().size());
    EXPECT_EQ(lines.front(), "corvale_velto \"Corvale Velto\" \"\"");
    // A result other than 0 means the state file is not there.
    EXPECT_NE(access((home + "/.corvale-printer-app.state").c_str(), F_OK), 0);

    const std::string log = server.Log();
    EXPECT_EQ(log.find("Unable to initialize DNS-SD"), std::string::npos) << log;
    // Whether a DNS-SD daemon runs depends on the machine, so the note is looked for only where
    // there is none.
    if (!ServiceDiscovery::DaemonRunning()) {
        const std::string note = "No DNS-SD daemon is running";
        const size_t first = log.find(note);
        ASSERT_NE(first, std::string::npos) << log;
        // rfind gives the newline before the note, and one further is the start of that log line.
        // On the first line rfind gives npos, and npos + 1 wraps to 0, the start of the log. The
        // first three characters carry the info level.
        EXPECT_EQ(log.compare(log.rfind('\n', first) + 1, 3, "I ["), 0);
        // The search starts again just behind the first hit, so a second note anywhere later fails
        // the test.
        EXPECT_EQ(log.find(note, first + 1), std::string::npos);
    }
}

// The server listens on the socket it was given, and "status" with the same
// option reaches it there and says its state in words.
TEST_F(AppServerTest, StatusReachesTheInstanceOnItsOwnSocketInWords)
{
    testsupport::ChildSetup setup;
    setup.program = APP_EXE;
    // The path must be the one AppServer::Start passes in its own socket option. The command runs
    // as a second process beside the server.
    setup.argv = {"corvale-printer-app", "status", "-o", "socket=" + server.Dir().file("server.sock")};
    const std::string out = server.Dir().file("status.out");
    setup.descriptors = {testsupport::ChildDescriptor::File(0, "/dev/null", O_RDONLY),
                         testsupport::ChildDescriptor::File(1, out, O_WRONLY | O_CREAT | O_TRUNC),
                         testsupport::ChildDescriptor::File(2, out, O_WRONLY | O_APPEND)};
    ASSERT_TRUE(testsupport::ChildProcess::Run(setup).Succeeded());
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("Running, idle since ", 0), 0u) << text;
    // The printer's line must follow directly on the server's own, which ends in "GMT.".
    EXPECT_NE(text.find("GMT.\nvelto: idle since "), std::string::npos) << text;
    // A time that was never set would be printed as the Unix epoch, which lies in 1970.
    EXPECT_EQ(text.find("1970"), std::string::npos) << text;
}

TEST_F(AppServerTest, PngPictureIsPrintedOnOneCardInColourAndInMonochrome)
{
    const std::string png = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    // In monochrome PAPPL hands over grey lines, which reach the pipeline as RGB.
    for (const char* mode : {"color", "monochrome"}) {
        SCOPED_TRACE(mode);
        const int job = Print(png, "image/png", "one-sided", mode, 1);
        ASSERT_GT(job, 0);
        const cardsim::DecodeResult decoded = cardsim::decode(server.JobStream("velto", job), cardsim::Model::Velto);
        EXPECT_TRUE(decoded.ok);
        ASSERT_EQ(decoded.cards.size(), 1u);
        EXPECT_TRUE(decoded.cards[0].complete);
        const std::vector<std::string> panels = cardfiles::PanelNames(decoded);
        // The yellow panel stands for the colour part of the ribbon: it must be there in colour
        // and missing in monochrome.
        const bool hasColourPanels = std::find(panels.begin(), panels.end(), "Yellow") != panels.end();
        EXPECT_EQ(hasColourPanels, std::string(mode) == "color");
        std::ifstream summary(server.JobFolder("velto", job) + "/summary.txt");
        // Nothing is read from the file: good() right after opening only tells that it exists and
        // can be read.
        EXPECT_TRUE(summary.good());
    }
}

// Each copy is printed again from its first page, on cards of its own, in
// one stream the printer takes (the framed language numbers its frames on).
TEST_F(AppServerTest, CopiesArePrintedForRasterAndPictures)
{
    ASSERT_TRUE(server.AddPrinter("nimsa", "cardsim:/nimsa", "corvale_nimsa"));
    const std::string png = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    // Every document is one page printed one-sided, so impressions and cards both equal the
    // copies: 3 copies give 3 impressions and 3 cards.
    const struct {
        const char* printer;
        cardsim::Model model;
        std::string file;
        const char* format;
        int copies;
    } cases[] = {
        {"velto", cardsim::Model::Velto, Raster("velto.pwg", 1, "one-sided"), "image/pwg-raster", 3},
        {"nimsa", cardsim::Model::Nimsa, Raster("nimsa.pwg", 1, "one-sided", "nimsa"), "image/pwg-raster", 2},
        {"velto", cardsim::Model::Velto, png, "image/png", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " " + c.format);
        const IppRun run = server.Ipptool(
            server.PrinterUri(c.printer), "print-copies.test",
            {{"file", c.file}, {"format", c.format}, {"sides", "one-sided"}, {"copies", std::to_string(c.copies)}});
        ASSERT_TRUE(run.passed) << run.output << server.Log();
        EXPECT_EQ(run.Value("job-state"), "completed") << run.output;
        EXPECT_EQ(run.Value("job-impressions-completed"), std::to_string(c.copies)) << run.output;
        const int job = std::atoi(run.Value("job-id").c_str());
        // All copies are decoded in one pass as a single stream, so the decoder also checks how
        // one copy follows on the other.
        const cardsim::DecodeResult decoded = cardsim::decode(server.JobStream(c.printer, job), c.model);
        EXPECT_TRUE(decoded.ok) << (decoded.violations.empty() ? "" : decoded.violations.front().message);
        EXPECT_EQ(decoded.cards.size(), static_cast<size_t>(c.copies));
    }
}

// Job numbers count per printer: each printer's jobs have folders and logs of
// their own, and a folder left from before is never written into again.
TEST_F(AppServerTest, TwoPrintersKeepTheirJobFoldersAndLogsApart)
{
    // Both printers use the same model and virtual device, so their names are all that can keep
    // the jobs apart.
    ASSERT_TRUE(server.AddPrinter("second", "cardsim:/velto", "corvale_velto"));
    // No job has run yet, so JobFolder returns the plain "job-1" path. Making that folder now,
    // with a file in it, imitates what an earlier server would leave.
    const std::string stale = server.JobFolder("second", 1);
    ASSERT_EQ(system(("mkdir -p " + stale + " && touch " + stale + "/left-over").c_str()), 0);
    const std::string raster = Raster("card.pwg", 1, "one-sided");
    const int first = Print(raster, "image/pwg-raster", "one-sided", "color", 1, "velto");
    const int second = Print(raster, "image/pwg-raster", "one-sided", "color", 1, "second");
    // Both jobs have number 1, the case in which folders or logs named by the number alone would
    // collide.
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(cardsim::decode(server.JobStream("velto", 1), cardsim::Model::Velto).cards.size(), 1u);
    std::ifstream staleStream(stale + "/stream.bin", std::ios::binary);
    EXPECT_FALSE(staleStream.good()) << "the left-over folder was written into";
    // With "job-1" taken, the job goes to "job-1-2". JobFolder finds that name by itself, so the
    // JobStream call below reads the new stream and not the old folder.
    EXPECT_EQ(server.JobFolder("second", 1), stale + "-2");
    EXPECT_EQ(cardsim::decode(server.JobStream("second", 1), cardsim::Model::Velto).cards.size(), 1u);
    for (const char* printer : {"velto", "second"}) {
        std::ifstream log(server.Dir().file("log") + "/app-" + printer + "-job-1.log");
        EXPECT_TRUE(log.good()) << printer;
    }
}

TEST_F(AppServerTest, PrinterErrorShowsInStateReasonsAndCancelJobEndsTheWait)
{
    // The status part of the URI makes the virtual printer report an error. The job must be over
    // when the test ends: TearDown allows the server ten seconds, while PAPPL waits up to a minute
    // for active jobs.
    ASSERT_TRUE(server.AddPrinter("broken", "cardsim:/velto?status=error", "corvale_velto"));
    const std::string png = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    const IppRun run = server.Ipptool(server.PrinterUri("broken"), "error-cancel.test", {{"file", png}});
    EXPECT_TRUE(run.passed) << run.output << server.Log();
}

TEST_F(AppServerTest, RibbonSettingIsTheSupplyAndIdentifyPrinterShowsInThePrintersLog)
{
    const IppRun run = server.Ipptool(server.PrinterUri("velto"), "supply-identify.test");
    EXPECT_TRUE(run.passed) << run.output << server.Log();
    EXPECT_NE(server.Log().find("Identify-Printer: Card printer by the door"), std::string::npos) << server.Log();

    // This model writes on rewritable cards without a ribbon, so it is the counterpart that must
    // not report a supply.
    ASSERT_TRUE(server.AddPrinter("veltorw", "cardsim:/veltorw", "corvale_veltorw"));
    const IppRun rewritable = server.Ipptool(server.PrinterUri("veltorw"), "no-supply.test");
    EXPECT_TRUE(rewritable.passed) << rewritable.output;
}

// The printer's page lists why a failed job failed, under the job's own row,
// and counts in words the jobs not yet ended beside a list of every job; the
// Supplies page that printer-supply-info-uri names shows the ribbon setting.
TEST_F(AppServerTest, PrinterPageShowsWhyJobsFailedAndTheSuppliesPageTheRibbon)
{
    // A job that succeeds goes first, so that the lists below also hold a row without a reason.
    Print(Raster("card.pwg", 1, "one-sided"), "image/pwg-raster", "one-sided", "color", 1);
    const std::string pdf = server.Dir().file("document.pdf");
    // The file has a PDF's first and last line but no content between them, so the job is
    // accepted, gets an id and fails when it is processed.
    std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
    const IppRun submitted =
        server.Ipptool(server.PrinterUri("velto"), "submit-job.test", {{"file", pdf}, {"format", "application/pdf"}});
    const int failed = std::atoi(submitted.Value("job-id").c_str());
    ASSERT_GT(failed, 0) << submitted.output;
    // The failure comes after the answer to the submission, so state 8 (aborted) is awaited before
    // the pages are read.
    const IppRun aborted = server.JobState("velto", failed, 8, "/damaged or cut off/");
    ASSERT_TRUE(aborted.passed) << aborted.output;

    const std::string reasonRow =
        "<tr class=\"job-reason\"><td></td><td colspan=\"5\">The PDF document is damaged or cut off</td></tr>";
    WebClient web("localhost", server.Port());
    for (const char* path : {"/velto/", "/velto/jobs"}) {
        SCOPED_TRACE(path);
        const WebPage page = web.Get(path);
        ASSERT_EQ(page.status, 200);
        const size_t row = page.body.find("<tr><td>" + std::to_string(failed) + "</td>");
        ASSERT_NE(row, std::string::npos) << page.body;
        // The search from row + 1 skips the job's own "<tr" and finds the next row, which must
        // begin where the reason row does. A reason shown under another job would give a different
        // position.
        EXPECT_EQ(page.body.find("<tr", row + 1), page.body.find(reasonRow)) << page.body;
        // The first and last occurrence are at the same place only if there is just one.
        EXPECT_EQ(page.body.find("job-reason"), page.body.rfind("job-reason")) << "only the failed job has a reason";
    }
    const WebPage home = web.Get("/velto/");
    // One job is completed and the other aborted, so the count is 0 although both are still
    // listed.
    EXPECT_NE(home.body.find("Idle, 0 jobs queued or printing"), std::string::npos) << home.body;

    const IppRun ids = server.Ipptool(server.PrinterUri("velto"), "printer-id.test");
    const std::string suppliesUri = ids.Value("printer-supply-info-uri");
    // WebClient takes a path, so the scheme, host and port before "/velto/" are cut off.
    const std::string suppliesPath = suppliesUri.substr(suppliesUri.find("/velto/"));
    EXPECT_EQ(suppliesPath, "/velto/supplies") << ids.output;
    ASSERT_TRUE(server.AddPrinter("veltorw", "cardsim:/veltorw", "corvale_veltorw"));
    // The first row needs the ribbon the printer starts with and must come before the second,
    // which changes it to k through the web form.
    const struct {
        const char* printer;
        const char* ribbon;  // "" to leave the printer's default
        std::vector<std::string> shown;
    } cases[] = {
        {"velto",
         "",
         {"<tr><th>Supply:</th><td>Ribbon YMCKO</td></tr>", "<tr><th>Type:</th><td>Ink ribbon</td></tr>",
          "<tr><th>Colours:</th><td>Several colours</td></tr>",
          "<tr><th>Level:</th><td>Unknown: the printer does not report how much of it is left</td></tr>"}},
        {"velto", "k", {"<td>Ribbon K</td>", "<tr><th>Colours:</th><td>Black</td></tr>"}},
        {"veltorw", "", {"This printer uses no ribbon: it writes on rewritable cards."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " " + c.ribbon);
        if (*c.ribbon != '\0') {
            ASSERT_EQ(web.SubmitForm(std::string("/") + c.printer + "/printing", {{"rbn", c.ribbon}}).status, 200);
        }
        const WebPage page = web.Get(std::string("/") + c.printer + "/supplies");
        ASSERT_EQ(page.status, 200);
        for (const std::string& text : c.shown) {
            EXPECT_NE(page.body.find(text), std::string::npos) << text << "\n" << page.body;
        }
    }
}

// A printer added while the server runs has its own id in Get-Printer-Attributes
// and Get-Printers, and Delete-Printer finds it by that id.
TEST_F(AppServerTest, PrinterAddedWhileRunningIsKnownAndDeletedByItsId)
{
    ASSERT_TRUE(server.AddPrinter("second", "cardsim:/velto", "corvale_velto"));
    const int veltoId =
        std::atoi(server.Ipptool(server.PrinterUri("velto"), "printer-id.test").Value("printer-id").c_str());
    const IppRun second = server.Ipptool(server.PrinterUri("second"), "printer-id.test");
    const int secondId = std::atoi(second.Value("printer-id").c_str());
    EXPECT_GT(veltoId, 0);
    EXPECT_GT(secondId, 0) << second.output;
    EXPECT_NE(secondId, veltoId);

    const IppRun printers = server.Ipptool(server.SystemUri(), "get-printers.test");
    ASSERT_TRUE(printers.passed) << printers.output;
    // One pattern collects both attributes, and its first group tells which list the value goes
    // to. A line "printer-id (integer) = 2" puts "2" in ids; a printer-name line puts its value in
    // names.
    const std::regex line("\\s*(printer-id \\(integer\\)|printer-name \\(nameWithoutLanguage\\)) = ([^\\n]*)");
    std::vector<std::string> ids, names;
    for (auto it = std::sregex_iterator(printers.output.begin(), printers.output.end(), line);
         it != std::sregex_iterator(); ++it) {
        ((*it)[1].str().rfind("printer-id", 0) == 0 ? ids : names).push_back((*it)[2].str());
    }
    // Ids and names are paired by position below, which needs as many of one as of the other.
    ASSERT_EQ(ids.size(), names.size()) << printers.output;
    std::map<std::string, int> idOf;
    for (size_t i = 0; i < ids.size(); ++i) {
        idOf[names[i]] = std::atoi(ids[i].c_str());
    }
    // Comparing whole maps shows two things at once: the ids agree with those of
    // Get-Printer-Attributes, and no other printer is listed.
    EXPECT_EQ(idOf, (std::map<std::string, int>{{"velto", veltoId}, {"second", secondId}})) << printers.output;

    const IppRun deleted =
        server.Ipptool(server.SystemUri(), "delete-printer.test", {{"id", std::to_string(secondId)}});
    EXPECT_TRUE(deleted.passed) << deleted.output;
    // The two requests together show that the id led to the right printer: "second" is gone and
    // "velto" still answers.
    EXPECT_FALSE(server.Ipptool(server.PrinterUri("second"), "get-printer.test").passed);
    EXPECT_TRUE(server.Ipptool(server.PrinterUri("velto"), "get-printer.test").passed);

    // A printer added again under the deleted one's name is served by pages
    // of its own, not by those of the deleted printer (whose memory another
    // printer, added first, may have taken).
    ASSERT_TRUE(server.AddPrinter("filler", "cardsim:/velto", "corvale_velto"));
    // The new "second" is of another model on purpose. A page still tied to the deleted Velto
    // would not show "Corvale Quessa".
    ASSERT_TRUE(server.AddPrinter("second", "cardsim:/quessa", "corvale_quessa"));
    WebClient web("localhost", server.Port());
    for (const char* page : {"/second/", "/second/config", "/second/media", "/second/printing", "/second/supplies"}) {
        SCOPED_TRACE(page);
        const WebPage shown = web.Get(page);
        EXPECT_EQ(shown.status, 200);
        EXPECT_NE(shown.body.find("second"), std::string::npos);
        // "filler" was added between the deletion and the new printer, so its name on one of these
        // pages would mean that the page belongs to the wrong printer.
        EXPECT_EQ(shown.body.find("filler"), std::string::npos);
    }
    EXPECT_NE(web.Get("/second/").body.find("Corvale Quessa"), std::string::npos);
    EXPECT_TRUE(server.Running());
}

// A virtual printer whose URI it cannot use is not added (the reason is
// logged); whoever may add a printer cannot choose where the application
// writes, so a folder of its own in the URI is refused too.
TEST_F(AppServerTest, CreatePrinterRefusesUnusableVirtualPrinterUris)
{
    // The test does not make this folder itself, so finding it at the end would mean that the
    // server did.
    const std::string elsewhere = server.Dir().file("elsewhere");
    const std::string cases[] = {
        "cardsim:/velto?out=" + elsewhere,
        "cardsim:/no-such-model",
        "cardsim:/velto?fault=no-such-fault",
        "cardsim:/velto?status=not-a-status",
    };
    for (const std::string& uri : cases) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(server.AddPrinter("refused", uri, "corvale_velto"));
        // The message contains the URI, so each round finds its own refusal and not one logged in
        // an earlier round.
        EXPECT_NE(server.Log().find("Refusing the device " + uri + ": "), std::string::npos) << server.Log();
    }
    EXPECT_NE(server.Log().find("out= is not taken"), std::string::npos);
    EXPECT_NE(access(elsewhere.c_str(), F_OK), 0) << "a folder was made at " << elsewhere;
    // All cases used the same name, so this one request shows that none of them left a printer
    // behind.
    const IppRun absent = server.Ipptool(server.PrinterUri("refused"), "get-printer.test");
    EXPECT_FALSE(absent.passed) << absent.output;
}

// A printer whose device cannot be reached waits offline; nothing is printed
// and Cancel-Job ends the wait.
TEST_F(AppServerTest, UnreachableDeviceShowsOfflineAndCancelJobEndsTheWait)
{
    // Nothing is expected to listen on port 1 of the loopback address, so a connection is refused
    // at once instead of running into a timeout.
    ASSERT_TRUE(server.AddPrinter("unreachable", "socket://127.0.0.1:1", "corvale_velto"));
    const std::string png = server.Dir().file("picture.png");
    ASSERT_TRUE(cardfiles::WritePng(png, 500, 320));
    const IppRun run = server.Ipptool(server.PrinterUri("unreachable"), "device-refused.test", {{"file", png}});
    EXPECT_TRUE(run.passed) << run.output << server.Log();
}

}  // namespace
