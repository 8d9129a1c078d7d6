// Card sequences of the model printers, created by the filter's own factory
// and driven page by page as the page loop drives them, with a real command
// channel whose output is captured and decoded by the virtual printer's own
// decoder.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "Command/StdioChannel.h"
#include "Job/ModelTraits.h"
#include "ModelFactory.h"
#include "Printer/PrinterBrimo.h"
#include "Printer/PrinterQuessa.h"
#include "Printer/PrinterVelto.h"
#include "Printer/PrinterVeltoRW.h"
#include "Render/RenderBrimo.h"
#include "Render/RenderQuessa.h"
#include "Render/RenderVelto.h"
#include "Render/RenderVeltoRW.h"
#include "TestSupport.h"
#include "cardsim/Decoder.h"
#include "CardOrder.h"

using testsupport::LogCapture;
using testsupport::StdoutCapture;
using namespace cardorder;

namespace {

int DpiOf(printer_e model)
{
    const ModelTraits& traits = TraitsOf(model);
    return traits.resolutionRule == RESOLUTION_FIXED ? traits.fixedDpi : traits.unitDpi;
}

// A rendered page of the model's standard size (first line first, as every
// renderer leaves it): white, or bands of red, green, blue and pure black so
// that every panel of the colour ribbons has ink.
std::unique_ptr<xImage> MakeSidePage(const JobInfo& job, Content content)
{
    const unsigned width = static_cast<unsigned>(job.StdInputWidth());
    const unsigned height = static_cast<unsigned>(job.StdInputHeight());
    std::unique_ptr<xImage> page(testsupport::MakePage(width, height, 255, 255, 255));
    if (content == Content::Ink) {
        const unsigned band = height / 10;
        testsupport::PaintRows(*page, 1 * band, 2 * band - 1, 0, 0, 255);
        testsupport::PaintRows(*page, 3 * band, 4 * band - 1, 0, 255, 0);
        testsupport::PaintRows(*page, 5 * band, 6 * band - 1, 255, 0, 0);
        testsupport::PaintRows(*page, 7 * band, 8 * band - 1, 0, 0, 0);
    }
    return page;
}

struct JobRun {
    std::vector<uint8_t> stream;
    bool ok = true;
};

using PageMaker = std::unique_ptr<xImage> (*)(const JobInfo& job, Content content);

// The page loop's use of a card printer: created at a card's first page,
// refreshed and given each page, asked to print, destroyed at the card's end;
// a duplex job's lone last page is printed one-sided at the end.
JobRun RunJob(printer_e model, const std::map<std::string, int>& options, const std::vector<Content>& pages,
              PageMaker makePage = MakeSidePage)
{
    JobInfo job = testsupport::MakeJob(model, options);
    const int dpi = DpiOf(model);
    cups_page_header2_t header = testsupport::MakeHeader(656, 1016, dpi, dpi);
    job.SetHeader(&header);
    StdioChannel channelStdio;
    CmdHandler channel(model, channelStdio);
    JobRun run;
    std::unique_ptr<CardPrinter> printer;
    StdoutCapture capture;
    for (size_t i = 0; i < pages.size() && run.ok; ++i) {
        job.SetPage(static_cast<int>(i) + 1);
        if (!printer) {
            printer = ModelFactory::CreatePrinter(job);
            if (!printer) {
                run.ok = false;
                break;
            }
        }
        printer->SetJobInfo(job);
        printer->SetCmdHandler(&channel);
        if (!printer->SetRibbon(makePage(job, pages[i]))) {
            run.ok = false;
        } else {
            run.ok = printer->Print();
        }
        if (job.IsCardEndPage()) {
            printer.reset();
        }
    }
    if (printer && run.ok) {
        run.ok = printer->PrintSimplex();
    }
    printer.reset();
    run.stream = capture.Finish();
    return run;
}

struct SequenceCase {
    const char* name;
    printer_e model;
    std::map<std::string, int> options;
    std::vector<Content> pages;
    std::vector<std::vector<std::string>> cards;
};

// Test listings show the case, not its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::map<std::string, int> kDuplex = {{"DualSidePrinting", 1}};

std::map<std::string, int> With(std::map<std::string, int> options, const std::map<std::string, int>& more)
{
    for (const auto& option : more) {
        options[option.first] = option.second;
    }
    return options;
}

// Brimo with no rewritable area on the page (erase pattern "white"), so the
// colour panels keep all their ink.
std::map<std::string, int> Brimo(int front, int back, bool duplex)
{
    return {{"DualSidePrinting", duplex ? 1 : 0},
            {"PrintArea", front},
            {"PrintAreaB", back},
            {"Erase", 1},
            {"EraseBack", 1}};
}

const Content I = Content::Ink;
const Content B = Content::Blank;

std::vector<SequenceCase> Cases()
{
    const printer_e V = PRINTER_VELTO;
    const printer_e Q = PRINTER_QUESSA;
    const printer_e N = PRINTER_NIMSA;
    const printer_e RW = PRINTER_VELTORW;
    const printer_e BR = PRINTER_BRIMO;
    return {
        {"VeltoSimplex", V, {}, {I}, {Card({"feed", Panels(V, 4), "eject"})}},
        {"VeltoTwoSimplexCards",
         PRINTER_PELLOR,
         {{"Rbn", 0}},
         {I, B},
         {Card({"feed", Panels(PRINTER_PELLOR, 0), "eject"}), Card({"feed", "eject"})}},
        {"VeltoDuplex", V, kDuplex, {I, I}, {Card({"feed", Panels(V, 4), "turn", Panels(V, 4), "eject"})}},
        {"VeltoDuplexBlankBackNoTurn", V, kDuplex, {I, B}, {Card({"feed", Panels(V, 4), "eject"})}},
        {"VeltoDuplexBlankFront", V, kDuplex, {B, I}, {Card({"feed", "turn", Panels(V, 4), "eject"})}},
        {"SarvoKOnlyDuplexThreePages",
         PRINTER_SARVO,
         With(kDuplex, {{"Rbn", 10}}),
         {I, I, I},
         {Card({"feed", Panels(PRINTER_SARVO, 10), "turn", Panels(PRINTER_SARVO, 10), "eject"}),
          Card({"feed", Panels(PRINTER_SARVO, 10), "eject"})}},
        {"QuessaSimplex",
         Q,
         {},
         {I},
         {Card({"feed", "card type 0", Panels(Q, 4), "transfer", "eject", "card type 1"})}},
        {"QuessaSimplexBlank", Q, {}, {B}, {Card({"feed", "card type 0", "eject", "card type 1"})}},
        {"QuessaDuplex",
         Q,
         kDuplex,
         {I, I},
         {Card({"feed", "card type 0", Panels(Q, 4), "transfer", "turn", Panels(Q, 4), "transfer", "eject",
                "card type 1"})}},
        {"NimsaDuplexBlankBack",
         N,
         kDuplex,
         {I, B},
         {Card({"feed", "card type 0", Panels(N, 4), "transfer", "eject", "card type 1"})}},
        {"NimsaDuplexBlankFront",
         N,
         With(kDuplex, {{"Rbn", 0}}),
         {B, I},
         {Card({"feed", "card type 0", "turn", Panels(N, 0), "transfer", "eject", "card type 1"})}},
        {"VeltoRWSimplexBlank",
         RW,
         {},
         {B},
         {Card({VeltoRWSettings(), "image data", "erase data", "rewritable card out"})}},
        {"VeltoRWDuplexTwoPagesSendsNothing", RW, kDuplex, {I, I}, {}},
        {"VeltoRWDuplexLoneLastPage",
         RW,
         kDuplex,
         {I, I, I},
         {Card({VeltoRWSettings(), "image data", "erase data", "rewritable card out"})}},
        {"BrimoSimplexArea0", BR, Brimo(0, 0, false), {I}, {Card({"feed", Panels(BR, 4), BrimoRW(), "eject"})}},
        {"BrimoSimplexArea1", BR, Brimo(1, 0, false), {I}, {Card({"feed", Panels(BR, 4), "eject"})}},
        {"BrimoSimplexArea2", BR, Brimo(2, 0, false), {I}, {Card({"feed", BrimoRW(), "eject"})}},
        {"BrimoDuplexAreas00",
         BR,
         Brimo(0, 0, true),
         {I, I},
         {Card({"feed", Panels(BR, 4), BrimoRW(), "turn", Panels(BR, 4), BrimoRW(), "eject"})}},
        {"BrimoDuplexAreas11BlankBackStillTurns",
         BR,
         Brimo(1, 1, true),
         {I, B},
         {Card({"feed", Panels(BR, 4), "turn", "eject"})}},
        {"BrimoDuplexAreas21",
         BR,
         Brimo(2, 1, true),
         {I, I},
         {Card({"feed", BrimoRW(), "turn", Panels(BR, 4), "eject"})}},
        {"BrimoDuplexAreas12",
         BR,
         Brimo(1, 2, true),
         {I, I},
         {Card({"feed", Panels(BR, 4), "turn", BrimoRW(), "eject"})}},
        // The whole card is rewritable: the colour page is whitened, only the rewritable data go out.
        {"BrimoWholeCardRewritable", BR, {{"PrintArea", 0}, {"Erase", 0}}, {I}, {Card({"feed", BrimoRW(), "eject"})}},
        // The same with colour panels at 300 x 600 dpi: the page keeps its 300 dpi rows, and the
        // area is still whitened on it.
        {"BrimoWholeCardRewritableColour300x600",
         BR,
         {{"PrintArea", 0}, {"Erase", 0}, {"ResolutionColor", 2}},
         {I},
         {Card({"feed", BrimoRW(), "eject"})}},
    };
}

class PrinterSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PrinterSequence, SendsTheCardsCommandOrder)
{
    const SequenceCase& c = GetParam();
    const JobRun run = RunJob(c.model, c.options, c.pages);
    ASSERT_TRUE(run.ok);
    // Frame numbers run on across the jobs of one process, so any first number is accepted.
    cardsim::DecodeOptions options;
    options.firstSequence = -1;
    const cardsim::DecodeResult decoded = cardsim::decode(run.stream, static_cast<cardsim::Model>(c.model), options);
    EXPECT_TRUE(decoded.ok) << DescribeViolations(decoded);
    EXPECT_EQ(CardSummaries(decoded), c.cards);
}

INSTANTIATE_TEST_SUITE_P(AllModels, PrinterSequence, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(CardPrinter, UnsupportedRibbonRefusesThePageAndSendsNothing)
{
    for (printer_e model : {PRINTER_VELTO, PRINTER_QUESSA, PRINTER_BRIMO}) {
        LogCapture log;
        const JobRun run = RunJob(model, {{"Rbn", 1}}, {Content::Ink});
        EXPECT_FALSE(run.ok) << model;
        EXPECT_TRUE(run.stream.empty()) << model;
        const std::vector<std::string> messages = log.Take();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Create ribbon failed"), messages.end()) << model;
    }
}

TEST(CardPrinter, VeltoRWTakesItsRewritableRibbonWhateverTheRibbonValue)
{
    LogCapture log;
    const JobRun run = RunJob(PRINTER_VELTORW, {{"Rbn", 1}}, {Content::Ink});
    EXPECT_TRUE(run.ok);
    const std::vector<std::string> messages = log.Take();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Create ribbon rw"), messages.end());
}

// The dispatch and destructor messages of a duplex card, in order.
TEST(CardPrinter, DuplexCardLogsDispatchAndReleasesBothSides)
{
    LogCapture log;
    ASSERT_TRUE(RunJob(PRINTER_VELTO, kDuplex, {Content::Ink, Content::Blank}).ok);
    const std::vector<std::string> expected = {"Print duplex",         "Is odd page, do nothing.",
                                               "Print duplex",         "Print duplex normal",
                                               "Delete rbnType front", "Delete rbnType back"};
    EXPECT_EQ(Subsequence(log.Take(), expected), expected);
}

TEST(CardPrinter, BrimoSimplexCardHoldsOnlyFrontSlots)
{
    LogCapture log;
    ASSERT_TRUE(RunJob(PRINTER_BRIMO, Brimo(0, 0, false), {Content::Ink}).ok);
    const std::vector<std::string> messages = log.Take();
    const std::vector<std::string> deletes = Matching(messages, "Delete rbnType");
    EXPECT_EQ(deletes, (std::vector<std::string>{"Delete rbnType front", "Delete rbnType2 front"}));
}

// Each model gets its family's printer and renderer, with the creation
// messages that name the family.
TEST(ModelFactory, EachModelGetsItsFamilysPrinterAndRenderer)
{
    struct Case {
        printer_e model;
        const char* family;
        bool (*isFamilyPrinter)(const CardPrinter*);
        bool (*isFamilyRender)(const Render*);
    };
    const auto velto = [](const CardPrinter* p) { return dynamic_cast<const PrinterVelto*>(p) != nullptr; };
    const auto veltoRender = [](const Render* r) { return dynamic_cast<const RenderVelto*>(r) != nullptr; };
    const auto quessa = [](const CardPrinter* p) { return dynamic_cast<const PrinterQuessa*>(p) != nullptr; };
    const auto quessaRender = [](const Render* r) { return dynamic_cast<const RenderQuessa*>(r) != nullptr; };
    const auto rewritable = [](const CardPrinter* p) { return dynamic_cast<const PrinterVeltoRW*>(p) != nullptr; };
    // RenderBrimo derives from RenderVeltoRW: the rewritable model's renderer must be the base itself.
    const auto rewritableRender = [](const Render* r) {
        return dynamic_cast<const RenderVeltoRW*>(r) != nullptr && dynamic_cast<const RenderBrimo*>(r) == nullptr;
    };
    const auto brimo = [](const CardPrinter* p) { return dynamic_cast<const PrinterBrimo*>(p) != nullptr; };
    const auto brimoRender = [](const Render* r) { return dynamic_cast<const RenderBrimo*>(r) != nullptr; };
    const Case cases[] = {
        {PRINTER_VELTO, "Velto", velto, veltoRender},     {PRINTER_PELLOR, "Velto", velto, veltoRender},
        {PRINTER_SARVO, "Velto", velto, veltoRender},     {PRINTER_VELTORW, "VeltoRW", rewritable, rewritableRender},
        {PRINTER_QUESSA, "Quessa", quessa, quessaRender}, {PRINTER_NIMSA, "Quessa", quessa, quessaRender},
        {PRINTER_BRIMO, "RWBrimo", brimo, brimoRender},
    };
    for (const Case& c : cases) {
        const JobInfo job = testsupport::MakeJob(c.model, {});
        LogCapture log;
        const std::unique_ptr<CardPrinter> printer = ModelFactory::CreatePrinter(job);
        const std::unique_ptr<Render> render = ModelFactory::CreateRender(job);
        EXPECT_TRUE(c.isFamilyPrinter(printer.get())) << c.model;
        EXPECT_TRUE(c.isFamilyRender(render.get())) << c.model;
        const std::vector<std::string> expected = {std::string("Create printer :") + c.family,
                                                   std::string("Create render :") + c.family};
        EXPECT_EQ(Matching(log.Take(), "Create "), expected) << c.model;
    }
}

// Black ink in the top tenth of the page only.
std::unique_ptr<xImage> MakeTopBandPage(const JobInfo& job, Content)
{
    std::unique_ptr<xImage> page(testsupport::MakePage(static_cast<unsigned>(job.StdInputWidth()),
                                                       static_cast<unsigned>(job.StdInputHeight()), 255, 255, 255));
    testsupport::PaintRows(*page, 0, static_cast<unsigned>(job.StdInputHeight()) / 10 - 1, 0, 0, 0);
    return page;
}

// Whatever row order a model's ribbons take, the black band that the page has
// at its top reaches the card's top edge (the whole black panel is sent).
TEST(CardPrinter, PageTopReachesTheCardTopOnEveryColourModel)
{
    for (printer_e model :
         {PRINTER_VELTO, PRINTER_PELLOR, PRINTER_SARVO, PRINTER_QUESSA, PRINTER_NIMSA, PRINTER_BRIMO}) {
        const JobRun run = RunJob(model, {{"Rbn", 0}, {"PrintArea", 1}, {"Erase", 1}}, {Content::Ink}, MakeTopBandPage);
        ASSERT_TRUE(run.ok) << model;
        cardsim::DecodeOptions options;
        options.firstSequence = -1;
        const cardsim::DecodeResult decoded = cardsim::decode(run.stream, static_cast<cardsim::Model>(model), options);
        ASSERT_EQ(decoded.cards.size(), 1u) << model;
        ASSERT_FALSE(decoded.cards[0].sides.empty()) << model;
        const std::vector<cardsim::Panel>& panels = decoded.cards[0].sides[0].panels;
        ASSERT_EQ(panels.size(), 1u) << model;
        const cardsim::Panel& black = panels.front();
        EXPECT_EQ(black.name, "Black") << model;
        ASSERT_EQ(black.height, black.cardHeight) << model;
        const int middle = black.width / 2;
        EXPECT_NE(black.pixel(middle, 0), 0) << model;
        EXPECT_NE(black.pixel(middle, black.height / 10 - 2), 0) << model;
        EXPECT_EQ(black.pixel(middle, black.height / 10 + 2), 0) << model;
        EXPECT_EQ(black.pixel(middle, black.height - 1), 0) << model;
    }
}

}  // namespace
