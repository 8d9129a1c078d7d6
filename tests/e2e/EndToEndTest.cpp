// The real filter with the generated PPDs and model data, raster jobs from the
// raster writer, and the virtual printer on the back channel.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CardOrder.h"
#include "FilterJob.h"
#include "Job/ModelTraits.h"
#include "TempDir.h"
#include "TestModels.h"

using namespace cardorder;

namespace {

// One model as both sides of a test need it. ribbonName goes into the job options and ribbon into
// Panels, so the two must stand for the same ribbon, or the expected panels will not fit the job.
struct ModelInfo {
    std::string name;
    const ModelTraits* traits;
    int ribbon;              // ribbon of the matrix jobs
    const char* ribbonName;  // its PPD choice
    int dpi;
    int width;  // the standard page at dpi
    int height;
};

// The ribbon of a model's matrix jobs: the fullest ribbon of its family, with
// the overlay where the model prints one. Two models of the Velto family take
// the narrower ribbons, so that those are printed from end to end as well.
ModelInfo MatrixModel(const testsupport::TestModel& model)
{
    // A model that prints no overlay can keep YMCKO here, because Panels also looks at
    // printsOverlay and then ends at Black.
    ModelInfo info{model.name, model.traits, RBN_YMCKO, "YMCKO", model.Dpi(), model.Width(), model.Height()};
    if (model.name == "pellor") {
        info.ribbon = RBN_YMCK, info.ribbonName = "YMCK";
    } else if (model.name == "sarvo") {
        info.ribbon = RBN_K, info.ribbonName = "K";
    } else if (model.traits->family == FAMILY_QUESSA) {
        // Both fields hang on the same condition, which keeps the value and the PPD choice in
        // step.
        info.ribbon = model.traits->printsOverlay ? RBN_YMCKO_HALF : RBN_YMCK_HALF;
        info.ribbonName = model.traits->printsOverlay ? "YMCKOHalf" : "YMCKHalf";
    }
    return info;
}

ModelInfo MatrixModel(const std::string& name)
{
    return MatrixModel(testsupport::TestModelNamed(name));
}

// For these models SimplexCard and DuplexCards return before they reach InkedSide, since their
// cards have neither ink panels nor feed and eject lines.
bool IsRewritableOnly(const ModelInfo& m)
{
    return m.traits->family == FAMILY_VELTORW;
}

// One side printed with the colour bars of the raster writer (every panel has ink).
Lines InkedSide(const ModelInfo& m)
{
    const Lines panels = Panels(static_cast<printer_e>(m.traits->number), m.ribbon);
    // The matrix jobs erase with White on both sides, which leaves Brimo its colour panels and
    // adds the rewritable block after them. A job with Erase=Black would not match this list.
    if (m.traits->family == FAMILY_BRIMO) {
        return Card({panels, BrimoRW()});
    }
    return panels;
}

Lines SimplexCard(const ModelInfo& m)
{
    if (IsRewritableOnly(m)) {
        return Card({VeltoRWSettings(), "image data", "erase data", "rewritable card out"});
    }
    // Quessa puts the ink on the card in a separate transfer step, and the card type lines enclose
    // the work between feed and eject.
    if (m.traits->family == FAMILY_QUESSA) {
        return Card({"feed", "card type 0", InkedSide(m), "transfer", "eject", "card type 1"});
    }
    return Card({"feed", InkedSide(m), "eject"});
}

// The result is a list of cards, not one card, so that a job that prints nothing can be expressed
// as an empty list.
std::vector<Lines> DuplexCards(const ModelInfo& m)
{
    if (IsRewritableOnly(m)) {
        return {};  // a two-page rewritable card prints nothing
    }
    if (m.traits->family == FAMILY_QUESSA) {
        // Each inked side has its own transfer, and the front's comes before the turn.
        return {Card({"feed", "card type 0", InkedSide(m), "transfer", "turn", InkedSide(m), "transfer", "eject",
                      "card type 1"})};
    }
    return {Card({"feed", InkedSide(m), "turn", InkedSide(m), "eject"})};
}

// Pages of the model's own page size at its resolution.
std::vector<std::string> Raster(const ModelInfo& m, int pages, const std::string& patterns = "bars")
{
    // Both the resolution and the size come from the model, so a 300 dpi model gives "--resolution
    // 300x300". The patterns are one comma-separated argument: "bars,white" makes an inked first
    // page and a blank second one.
    const std::string dpi = std::to_string(m.dpi);
    const std::string size = std::to_string(m.width) + "x" + std::to_string(m.height);
    return {"--pages", std::to_string(pages), "--pattern", patterns, "--resolution", dpi + "x" + dpi, "--size", size};
}

// Text for failed expectations: why the job could not be set up, then what the decoder objected
// to, then the filter's own messages.
std::string Describe(const FilterOutcome& out)
{
    return out.setupError + DescribeViolations(out.decoded) + out.stderrText;
}

size_t CountOf(const Lines& lines, const std::string& line)
{
    // std::count returns a signed number; the cast lets EXPECT_EQ compare it with unsigned counts.
    // Whole lines are compared, not prefixes.
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// ---- every model, simplex and duplex, replies on and off -------------------

struct MatrixCase {
    ModelInfo info;
    bool duplex;
    bool bidi;
};

// Test listings show the case, not its bytes.
void PrintTo(const MatrixCase& c, std::ostream* os)
{
    *os << c.info.name << (c.duplex ? " duplex" : " simplex") << (c.bidi ? " replies" : " no replies");
}

std::vector<MatrixCase> Matrix()
{
    // Each model adds four cases, in this order: simplex without and with replies, then duplex
    // without and with replies.
    std::vector<MatrixCase> cases;
    for (const testsupport::TestModel& model : testsupport::TestModels()) {
        const ModelInfo m = MatrixModel(model);
        for (bool duplex : {false, true}) {
            for (bool bidi : {false, true}) {
                cases.push_back({m, duplex, bidi});
            }
        }
    }
    return cases;
}

class ModelMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ModelMatrix, PrintsEachCardInTheModelsOrder)
{
    const MatrixCase& c = GetParam();
    // The PPD for the rewritable duplex case is made in this folder, so dir is declared here,
    // where it stays in scope until the filter has run and the results are checked.
    testsupport::TempDir dir("cvcp_e2e");
    FilterJob job;
    job.model = c.info.name;
    // The rewritable-only models need a PPD that has been given the duplex option for this case;
    // the others run with the job's usual PPD.
    if (c.duplex && IsRewritableOnly(c.info)) {
        job.ppdPath = PpdWithDuplexOption(c.info.name, dir.path());
    }
    // The optional parts bring their own leading space. For velto in duplex with replies this
    // gives "Rbn=YMCKO DualSidePrinting=Duplex Bidi=True Erase=White EraseBack=White". The erase
    // choices go to every model, and InkedSide relies on them for Brimo.
    job.options = std::string("Rbn=") + c.info.ribbonName + (c.duplex ? " DualSidePrinting=Duplex" : "") +
                  (c.bidi ? " Bidi=True" : "") + " Erase=White EraseBack=White";
    // Two pages make the front and back of a single card, so both kinds of job expect at most one
    // card.
    job.rasterArgs = Raster(c.info, c.duplex ? 2 : 1);
    const FilterOutcome out = RunFilterJob(job);
    ASSERT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 0) << out.stderrText;
    EXPECT_EQ(ErrorLines(out.stderrText), "");
    EXPECT_TRUE(out.decoded.ok) << Describe(out);
    // For a rewritable-only model in duplex this is an empty list, and the job must still end with
    // status 0.
    const std::vector<Lines> expected = c.duplex ? DuplexCards(c.info) : std::vector<Lines>{SimplexCard(c.info)};
    EXPECT_EQ(CardSummaries(out.decoded), expected);
    // With replies on the printer is asked for its status before the first card and after the last.
    const Lines& all = out.decoded.summary;
    if (c.bidi) {
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front(), "status");
        // One card gives two status requests. Without a card the product would be 0, but the
        // printer is still asked twice, so that case is written out.
        EXPECT_EQ(CountOf(all, "status"), expected.empty() ? 2u : 2u * expected.size());
    } else {
        EXPECT_EQ(CountOf(all, "status"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, ModelMatrix, ::testing::ValuesIn(Matrix()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores, so the three parts are joined without separators, as
                             // in "veltoDuplexReplies".
                             const MatrixCase& c = info.param;
                             return c.info.name + (c.duplex ? "Duplex" : "Simplex") +
                                    (c.bidi ? "Replies" : "NoReplies");
                         });

// ---- card-level edge cases ---------------------------------------------------

struct EdgeCase {
    const char* name;
    const char* model;
    std::string options;
    // The complete arguments of the raster writer, page count and patterns included.
    std::vector<std::string> raster;
    // Left empty when the job must run to its end without sending a card.
    std::vector<Lines> cards;
    const char* logLine;  // a line the log must hold, or null
};

void PrintTo(const EdgeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The options name no ribbon, so these jobs run with the queue's default one, and the expected
// inked sides are built for YMCKO. The ModelInfo values serve only for page size and resolution.
std::vector<EdgeCase> Edges()
{
    const ModelInfo velto = MatrixModel("velto");
    const ModelInfo quessa = MatrixModel("quessa");
    const ModelInfo rw = MatrixModel("veltorw");
    const ModelInfo brimo = MatrixModel("brimo");
    // Panels is called directly, not through InkedSide, because the Brimo cases place the colour
    // panels and the rewritable block separately.
    const Lines veltoSide = Panels(PRINTER_VELTO, RBN_YMCKO);
    const Lines brimoColour = Panels(PRINTER_BRIMO, RBN_YMCKO);
    // Several cases show models differing on like input. A white back leaves the Velto card
    // unturned, while Brimo still turns it. Three duplex pages give two cards on Velto, but on
    // VeltoRW the first two pages send nothing and only the third yields a card.
    return {
        {"VeltoBlankBackIsNotTurned",
         "velto",
         "DualSidePrinting=Duplex",
         Raster(velto, 2, "bars,white"),
         {Card({"feed", veltoSide, "eject"})},
         nullptr},
        {"BrimoBlankBackIsStillTurned",
         "brimo",
         "DualSidePrinting=Duplex PrintArea=Color PrintAreaB=Color Erase=White",
         Raster(brimo, 2, "bars,white"),
         {Card({"feed", brimoColour, "turn", "eject"})},
         nullptr},
        {"QuessaBlankSideHasNoTransfer",
         "quessa",
         "",
         Raster(quessa, 1, "white"),
         {Card({"feed", "card type 0", "eject", "card type 1"})},
         nullptr},
        {"ThreePageDuplexPrintsTheLastPageAlone",
         "velto",
         "DualSidePrinting=Duplex",
         Raster(velto, 3),
         {Card({"feed", veltoSide, "turn", veltoSide, "eject"}), Card({"feed", veltoSide, "eject"})},
         "Only one page but selected duplex, print last page"},
        {"VeltoRWTwoPageCardSendsNothing", "veltorw", "DualSidePrinting=Duplex", Raster(rw, 2), {}, nullptr},
        {"VeltoRWThreePageDuplexPrintsTheLonePage",
         "veltorw",
         "DualSidePrinting=Duplex",
         Raster(rw, 3),
         {Card({VeltoRWSettings(), "image data", "erase data", "rewritable card out"})},
         nullptr},
        {"BrimoAreasRewritableThenColour",
         "brimo",
         "DualSidePrinting=Duplex PrintArea=RW PrintAreaB=Color Erase=White EraseBack=White",
         Raster(brimo, 2),
         {Card({"feed", BrimoRW(), "turn", brimoColour, "eject"})},
         nullptr},
        {"BrimoAreasColourThenBoth",
         "brimo",
         "DualSidePrinting=Duplex PrintArea=Color PrintAreaB=ColorAndRW Erase=White EraseBack=White",
         Raster(brimo, 2),
         {Card({"feed", brimoColour, "turn", brimoColour, BrimoRW(), "eject"})},
         nullptr},
        // The black erase pattern makes the whole card rewritable: no colour is printed.
        {"BrimoWholeCardRewritableHasNoColour",
         "brimo",
         "Erase=Black",
         Raster(brimo, 1),
         {Card({"feed", BrimoRW(), "eject"})},
         nullptr},
    };
}

class CardEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CardEdges, SendTheExpectedCards)
{
    const EdgeCase& c = GetParam();
    testsupport::TempDir dir("cvcp_e2e");
    FilterJob job;
    job.model = c.model;
    // Both names are C strings, so one is made a std::string to compare the text and not the
    // addresses. The search for "Duplex" in the options tells which cases need the extended PPD.
    if (c.model == std::string("veltorw") && c.options.find("Duplex") != std::string::npos) {
        job.ppdPath = PpdWithDuplexOption(c.model, dir.path());
    }
    job.options = c.options;
    job.rasterArgs = c.raster;
    const FilterOutcome out = RunFilterJob(job);
    ASSERT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 0) << out.stderrText;
    EXPECT_TRUE(out.decoded.ok) << Describe(out);
    EXPECT_EQ(CardSummaries(out.decoded), c.cards);
    if (c.logLine != nullptr) {
        EXPECT_NE(out.log.find(c.logLine), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, CardEdges, ::testing::ValuesIn(Edges()),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// ---- failures and cancellation ----------------------------------------------

TEST(FilterFailures, UnsupportedRibbonStopsTheJobWithAnError)
{
    testsupport::TempDir dir("cvcp_e2e");
    FilterJob job;
    job.model = "velto";
    // The PPD gets an extra ribbon choice with the value 1, which the options below can then
    // select by its name Ribbon1.
    job.ppdPath = PpdWithChoice("velto", dir.path(), "Rbn", "Ribbon1", "1");
    job.options = "Rbn=Ribbon1";
    // The second page is there to show that the job stops at the first: the log must not contain
    // its start.
    job.rasterArgs = Raster(MatrixModel("velto"), 2);
    const FilterOutcome out = RunFilterJob(job);
    ASSERT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 1);
    // With position 0, rfind can match only at the beginning, so 0 means "starts with ERROR:".
    // Empty text gives npos, which makes this fail too when no error was reported.
    EXPECT_EQ(ErrorLines(out.stderrText).rfind("ERROR:", 0), 0u) << out.stderrText;
    // The ribbon is refused before a single byte has gone to the printer.
    EXPECT_TRUE(out.stream.empty());
    EXPECT_NE(out.log.find("Create ribbon failed"), std::string::npos);
    EXPECT_EQ(out.log.find("Start Page 2 "), std::string::npos);
}

TEST(FilterFailures, PrinterNotReadyForThreePollsThenPrints)
{
    FilterJob job;
    job.model = "velto";
    job.options = "Bidi=True";
    job.status = "3*notready, ready";
    job.rasterArgs = Raster(MatrixModel("velto"), 1);
    const FilterOutcome out = RunFilterJob(job);
    ASSERT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 0) << out.stderrText;
    const Lines& all = out.decoded.summary;
    // The range below takes five elements, so a shorter summary must stop the test here before the
    // iterators run past the end.
    ASSERT_GE(all.size(), 5u);
    // Three polls answered "not ready" and a fourth answered "ready" make four status requests,
    // and the feed follows only then.
    EXPECT_EQ(Lines(all.begin(), all.begin() + 5), (Lines{"status", "status", "status", "status", "feed"}));
    EXPECT_EQ(CardSummaries(out.decoded), (std::vector<Lines>{SimplexCard(MatrixModel("velto"))}));
}

// The feed's reply never comes: the job fails after the reply timeout and the card is not ejected.
TEST(FilterFailures, PrinterThatNeverAnswersFailsTheJobWithoutEject)
{
    FilterJob job;
    job.model = "velto";
    job.options = "Bidi=True";
    // The status request is the first command and the feed the second, so this fault hits the
    // feed.
    job.faults = "noreply=2";
    job.rasterArgs = Raster(MatrixModel("velto"), 1);
    const FilterOutcome out = RunFilterJob(job);
    ASSERT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_EQ(ErrorLines(out.stderrText).rfind("ERROR:", 0), 0u) << out.stderrText;
    // The whole summary is compared, not just its beginning, so a panel, an eject or a closing
    // status request after the feed would fail here.
    EXPECT_EQ(out.decoded.summary, (Lines{"status", "feed"}));
}

TEST(FilterFailures, SigtermInTheMiddleEndsTheJobAfterTheCurrentPage)
{
    FilterJob job;
    job.model = "velto";
    job.options = "DualSidePrinting=Duplex";
    // Four pages would make two duplex cards; the signal arrives while the front of the second is
    // being handled.
    job.rasterArgs = Raster(MatrixModel("velto"), 4);
    // The space after the number keeps this from matching page 30 and the like.
    job.sigtermAfter = "Start Page 3 ";
    const FilterOutcome out = RunFilterJob(job);
    ASSERT_TRUE(out.setupError.empty()) << out.setupError;
    EXPECT_EQ(out.exitStatus, 0) << out.stderrText;
    EXPECT_EQ(ErrorLines(out.stderrText), "");
    const Lines side = Panels(PRINTER_VELTO, RBN_YMCKO);
    // The first card is complete, and page 3, which was under way, leaves no trace on the printer.
    EXPECT_EQ(CardSummaries(out.decoded), (std::vector<Lines>{Card({"feed", side, "turn", side, "eject"})}));
    EXPECT_EQ(out.log.find("Start Page 4 "), std::string::npos);
    // Page 3 must not be taken for the lone last page of an odd duplex job, which would have been
    // printed on a card of its own.
    EXPECT_EQ(out.log.find("Only one page but selected duplex"), std::string::npos);
}

// ---- panel content -------------------------------------------------------------

const cardsim::Panel* FindPanel(const FilterOutcome& out, const std::string& name)
{
    // Returns the first panel of that name in card and side order, or null when no side has one.
    // The pointer leads into out.decoded, so out has to outlive it.
    for (const cardsim::Card& card : out.decoded.cards) {
        for (const cardsim::Side& side : card.sides) {
            for (const cardsim::Panel& panel : side.panels) {
                if (panel.name == name) {
                    return &panel;
                }
            }
        }
    }
    return nullptr;
}

using PixelRule = std::function<int(int x, int y)>;

// Number of card pixels whose panel byte differs from the rule, with the first one described.
std::string PanelMismatches(const cardsim::Panel& panel, const PixelRule& expected)
{
    long count = 0;
    std::string first;
    for (int y = 0; y < panel.height; ++y) {
        for (int x = 0; x < panel.width; ++x) {
            // The rule takes card rows while the loop counts panel rows, so the panel's top is
            // added: with top 10, the panel's row 0 is checked against row 10 of the card. Columns
            // are passed on unchanged.
            const int want = expected(x, panel.top + y);
            const int got = panel.pixel(x, y);
            if (got != want) {
                // Counting goes on after the first difference, but only that one is described,
                // which keeps the message short for a panel that is wrong throughout.
                if (count++ == 0) {
                    first = " first at (" + std::to_string(x) + "," + std::to_string(panel.top + y) +
                            "): " + std::to_string(got) + " instead of " + std::to_string(want);
                }
            }
        }
    }
    // An empty string means that all bytes match. Tests compare with "" so that a failure shows
    // the panel, the count and the first position.
    return count == 0 ? std::string() : panel.name + ": " + std::to_string(count) + " bytes differ;" + first;
}

FilterOutcome PanelJob(const std::string& model, const std::string& options, std::vector<std::string> raster)
{
    FilterJob job;
    job.model = model;
    // Colour management is switched off so that the panel bytes can be worked out from the page's
    // RGB values, and YMCK keeps an overlay out of the job.
    job.options = "Rbn=YMCK CMS=False " + options;
    job.rasterArgs = std::move(raster);
    return RunFilterJob(job);
}

// The raster writer's gradient: red grows along the line, green down the page, blue 128.
int GradientRed(int x, int width)
{
    // Multiplying before dividing keeps the integer steps fine: for width 656, x = 0 gives 0, x =
    // 328 gives 127 and x = 655 gives 255. The width must be greater than 1.
    return x * 255 / (width - 1);
}
int GradientGreen(int y, int height)
{
    return y * 255 / (height - 1);
}

// red and green tell which page value belongs at a card position. A test for a turned page
// therefore only passes other coordinates, and the comparison stays the same.
void ExpectGradientPanels(const FilterOutcome& out, const std::function<int(int, int)>& red,
                          const std::function<int(int, int)>& green)
{
    const cardsim::Panel* y = FindPanel(out, "Yellow");
    const cardsim::Panel* m = FindPanel(out, "Magenta");
    const cardsim::Panel* c = FindPanel(out, "Cyan");
    // A failed ASSERT leaves only this helper, not the test that called it, so callers have to
    // check for themselves any panel they use afterwards.
    ASSERT_TRUE(y && m && c) << Describe(out);
    // Blue is 128 everywhere, so no pixel is pure black and there is nothing for a black panel to
    // hold.
    EXPECT_EQ(FindPanel(out, "Black"), nullptr);
    for (const cardsim::Panel* p : {y, m, c}) {
        EXPECT_EQ(p->width, 656);
        EXPECT_EQ(p->height, 1016);
    }
    // Each colour panel holds the complement of one channel: yellow that of blue, so 127
    // throughout, magenta that of green and cyan that of red.
    EXPECT_EQ(PanelMismatches(*y, [](int, int) { return 255 - 128; }), "");
    EXPECT_EQ(PanelMismatches(*m, [&](int x, int yy) { return 255 - green(x, yy); }), "");
    EXPECT_EQ(PanelMismatches(*c, [&](int x, int yy) { return 255 - red(x, yy); }), "");
}

TEST(PanelContent, ColourBarsGiveExactYellowMagentaCyanAndBlack)
{
    const FilterOutcome out = PanelJob("velto", "", {"--pattern", "bars"});
    ASSERT_EQ(out.exitStatus, 0) << Describe(out);
    // Bars of the raster writer from left to right, as R, G, B.
    const int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    // Each bar is 656 / 8 = 82 pixels wide: x = 81 still gives bar 0, x = 82 gives bar 1 and x =
    // 655 gives bar 7.
    auto bar = [&](int x) { return bars[x * 8 / 656]; };
    // Pure black is printed with the black panel alone. In the last bar the three colour panels
    // are therefore 0, not 255, and the black panel is 255.
    auto black = [&](int x) { return bar(x)[0] == 0 && bar(x)[1] == 0 && bar(x)[2] == 0; };
    const cardsim::Panel* y = FindPanel(out, "Yellow");
    const cardsim::Panel* m = FindPanel(out, "Magenta");
    const cardsim::Panel* c = FindPanel(out, "Cyan");
    const cardsim::Panel* k = FindPanel(out, "Black");
    ASSERT_TRUE(y && m && c && k) << Describe(out);
    // In bar 1 (255, 255, 0) this gives yellow 255, while magenta and cyan are 0 there.
    EXPECT_EQ(PanelMismatches(*y, [&](int x, int) { return black(x) ? 0 : 255 - bar(x)[2]; }), "");
    EXPECT_EQ(PanelMismatches(*m, [&](int x, int) { return black(x) ? 0 : 255 - bar(x)[1]; }), "");
    EXPECT_EQ(PanelMismatches(*c, [&](int x, int) { return black(x) ? 0 : 255 - bar(x)[0]; }), "");
    EXPECT_EQ(PanelMismatches(*k, [&](int x, int) { return black(x) ? 255 : 0; }), "");
}

// Row order per model: the 300-dpi models store a panel's bottom row first,
// Quessa and Nimsa its top row; either way the card's top shows the page's first line.
TEST(PanelContent, RowOrderPerModelKeepsThePageUpright)
{
    const FilterOutcome velto = PanelJob("velto", "", {"--pattern", "gradient"});
    ASSERT_EQ(velto.exitStatus, 0) << Describe(velto);
    ExpectGradientPanels(
        velto, [](int x, int) { return GradientRed(x, 656); }, [](int, int y) { return GradientGreen(y, 1016); });
    // The helper above may have returned early without a magenta panel, so the pointer is checked
    // again before it is used.
    ASSERT_NE(FindPanel(velto, "Magenta"), nullptr);
    EXPECT_TRUE(FindPanel(velto, "Magenta")->bottomRowFirst);

    const FilterOutcome quessa = PanelJob("quessa", "", {"--pattern", "gradient", "--resolution", "600x600"});
    ASSERT_EQ(quessa.exitStatus, 0) << Describe(quessa);
    const cardsim::Panel* magenta = FindPanel(quessa, "Magenta");
    ASSERT_NE(magenta, nullptr) << Describe(quessa);
    EXPECT_FALSE(magenta->bottomRowFirst);
    // Green grows down the page, so magenta fades from the card's top to its bottom
    // (the page is centred on the larger standard canvas, so its edges are white).
    const int x = magenta->width / 2;
    // If the page filled the panel, magenta would be about 191 at a quarter of the height and 64
    // at three quarters. The limits leave room for the margins, yet a panel upside down would fail
    // both.
    EXPECT_GT(magenta->pixel(x, magenta->height / 4), 160);
    EXPECT_LT(magenta->pixel(x, magenta->height * 3 / 4), 95);
}

TEST(PanelContent, FrontTurnedBy180Degrees)
{
    const FilterOutcome out = PanelJob("velto", "Rotation=Front", {"--pattern", "gradient"});
    ASSERT_EQ(out.exitStatus, 0) << Describe(out);
    // Half a turn reverses both axes: the card's pixel (0, 0) shows the page's (655, 1015), where
    // red and green are 255, so cyan and magenta are 0.
    ExpectGradientPanels(
        out, [](int x, int) { return GradientRed(655 - x, 656); },
        [](int, int y) { return GradientGreen(1015 - y, 1016); });
}

// A landscape page is turned a quarter turn so that its right edge becomes the card's top.
TEST(PanelContent, LandscapePageTurnedUpright)
{
    const FilterOutcome out = PanelJob("velto", "", {"--pattern", "gradient", "--landscape"});
    ASSERT_EQ(out.exitStatus, 0) << Describe(out);
    // The page is 1016 wide and 656 high here. The card's pixel (x, y) shows page column 1015 - y
    // and row x, so red now changes down the card and green across it; the top row has red 255 and
    // hence cyan 0.
    ExpectGradientPanels(
        out, [](int, int y) { return GradientRed(1015 - y, 1016); }, [](int x, int) { return GradientGreen(x, 656); });
}

}  // namespace
