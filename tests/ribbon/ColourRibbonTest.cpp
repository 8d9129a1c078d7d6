/*
 * Checks how the ribbon classes split a rendered page into colour, black and overlay panels and
 * what they send for each printer model. A typical test makes a job from option codes, paints
 * bands on a white page with CardPage(), calls CreatePage() and hands the ribbon to SendSide(),
 * whose result holds the decoded commands, the panels and any protocol violations. Positions are
 * given in card rows counted from the top edge, so the same numbers serve models that store the
 * bottom line first and models that store the top line first. Panels hold ink, so 0 is blank and
 * 255 is full ink.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Command/CmdHandler.h"
#include "RibbonHarness.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "TestSupport.h"

using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

// How a model's rendered page reaches the ribbon.
struct Layout {
    printer_e model;
    unsigned width;
    unsigned height;
    bool bottomLineFirst;  // 300-dpi models; Quessa and Nimsa keep the first line first
};

const Layout kVelto = {PRINTER_VELTO, 656, 1016, true};
const Layout kBrimo = {PRINTER_BRIMO, 656, 1016, true};
const Layout kQuessa = {PRINTER_QUESSA, 1324, 2112, false};
const Layout kNimsa = {PRINTER_NIMSA, 1324, 2112, false};

// Both rows belong to the band, so 100 to 199 is 100 rows. The colour is given in buffer order:
// blue, green, red.
struct Band {
    unsigned firstCardRow;
    unsigned lastCardRow;
    uint8_t b, g, r;
};

// A rendered white page with bands given in card rows (counted from the card's top edge).
std::unique_ptr<xImage> CardPage(const Layout& layout, const std::vector<Band>& bands)
{
    std::unique_ptr<xImage> page(MakePage(layout.width, layout.height, 255, 255, 255));
    for (const Band& band : bands) {
        unsigned first = band.firstCardRow;
        unsigned last = band.lastCardRow;
        if (layout.bottomLineFirst) {
            // The two ends change places so that first stays the smaller row. On a page of 1016
            // rows, card rows 100 to 199 become buffer rows 816 to 915.
            first = layout.height - 1 - band.lastCardRow;
            last = layout.height - 1 - band.firstCardRow;
        }
        PaintRows(*page, first, last, band.b, band.g, band.r);
    }
    return page;
}

// Gives the first command of that kind, or null when none was sent. The pointer leads into side,
// so side has to outlive it.
const cardsim::Command* FindCommand(const SentSide& side, cardsim::CommandKind kind)
{
    for (const cardsim::Command& c : side.decoded.commands) {
        if (c.kind == kind) {
            return &c;
        }
    }
    return nullptr;
}

// Whether every pixel of the panel's band rows [firstRow, lastRow] at the sampled columns has this value.
bool RowsAre(const cardsim::Panel& panel, int firstRow, int lastRow, int value)
{
    for (int row = firstRow; row <= lastRow; ++row) {
        // Just the left edge, the middle and the right edge are sampled, which is enough for bands
        // painted across the full width. A difference between these columns goes unnoticed.
        for (int x : {0, panel.width / 2, panel.width - 1}) {
            if (panel.pixel(x, row) != value) {
                return false;
            }
        }
    }
    return true;
}

// Opens the ribbon's protected images to a test that has to look at them before anything is sent.
// The members are reached through this-> because the base class depends on the template argument
// and a plain name would not be looked up there.
template <class Base>
class Probe : public Base {
public:
    using Base::Base;
    xImage* Page() { return this->m_pxImage.get(); }
    xImage& K() { return this->m_xImageK; }
    xImage& Y() { return this->m_xImageY; }
};

}  // namespace

TEST(ColourRibbon, PanelsHoldInverseChannelsAndPureBlackGoesToTheResinPanel)
{
    for (const Layout& layout : {kVelto, kQuessa, kNimsa}) {
        SCOPED_TRACE(layout.model);
        const JobInfo job = MakeJob(layout.model, {{"CMS", 0}, {"Rbn", 0}});
        // The three bands are a colour, pure black and a single row whose red is 1. That last row
        // shows that one step away from black is enough to stay out of the black panel.
        RbnYMCK ribbon(job, CardPage(layout, {{100, 199, 10, 100, 200}, {300, 349, 0, 0, 0}, {400, 400, 0, 0, 1}}));
        ribbon.CreatePage();
        const SentSide sent = SendSide(layout.model, ribbon);
        EXPECT_TRUE(sent.result);
        EXPECT_EQ(sent.violations, Strings{});
        ASSERT_EQ(sent.panelNames(), (Strings{"Yellow", "Magenta", "Cyan", "Black"}));
        for (const cardsim::Panel& p : sent.panels()) {
            EXPECT_EQ(p.width, static_cast<int>(layout.width));
            EXPECT_EQ(p.height, static_cast<int>(layout.height));
            EXPECT_EQ(p.top, 0);
            // An area command comes with the panels on the 300-dpi model alone; Quessa and Nimsa
            // send these panels without one.
            EXPECT_EQ(p.hasArea, layout.bottomLineFirst) << p.name;
            // Rows are padded to a multiple of four bytes. Both widths used here, 656 and 1324,
            // are multiples already, so the pitch equals the width.
            EXPECT_EQ(p.data.size(), static_cast<size_t>(p.height) * ((layout.width + 3) / 4 * 4));
        }
        const cardsim::Panel& y = *sent.panel("Yellow");
        const cardsim::Panel& m = *sent.panel("Magenta");
        const cardsim::Panel& c = *sent.panel("Cyan");
        const cardsim::Panel& k = *sent.panel("Black");
        // The coloured band: yellow, magenta, cyan = 255 - blue, green, red.
        EXPECT_TRUE(RowsAre(y, 100, 199, 245));
        // The band is blue 10, green 100 and red 200, which gives 245 yellow, 155 magenta and 55
        // cyan.
        EXPECT_TRUE(RowsAre(m, 100, 199, 155));
        EXPECT_TRUE(RowsAre(c, 100, 199, 55));
        EXPECT_TRUE(RowsAre(k, 100, 199, 0));
        // Pure black leaves the colour panels for the black panel.
        for (const cardsim::Panel* colour : {&y, &m, &c}) {
            EXPECT_TRUE(RowsAre(*colour, 300, 349, 0));
        }
        EXPECT_TRUE(RowsAre(k, 300, 349, 255));
        // Near black stays in the colour panels.
        EXPECT_TRUE(RowsAre(y, 400, 400, 255));
        EXPECT_TRUE(RowsAre(m, 400, 400, 255));
        // Red 1 gives 255 - 1 = 254 cyan, while blue and green at 0 give full yellow and magenta.
        EXPECT_TRUE(RowsAre(c, 400, 400, 254));
        EXPECT_TRUE(RowsAre(k, 400, 400, 0));
        // White paper: no ink anywhere.
        for (const cardsim::Panel* panel : {&y, &m, &c, &k}) {
            EXPECT_TRUE(RowsAre(*panel, 0, 99, 0));
            EXPECT_TRUE(RowsAre(*panel, 401, static_cast<int>(layout.height) - 1, 0));
        }
    }
}

TEST(ColourRibbon, WhitePanelsAreSkippedWithoutPlaceholder)
{
    struct Case {
        Band band;
        Strings summary;
        bool sideHasInk;
    };
    // A band that lacks just green needs magenta ink alone, and one that lacks just blue needs
    // yellow alone. Pure black needs neither a colour panel nor the colour area command, and a
    // white page leaves feed and eject.
    const std::vector<Case> cases = {
        {{10, 20, 255, 0, 255}, {"feed", "colour area", "Magenta", "eject"}, true},
        {{10, 20, 0, 255, 255}, {"feed", "colour area", "Yellow", "eject"}, true},
        {{10, 20, 0, 0, 0}, {"feed", "black area", "Black", "eject"}, true},
        {{10, 20, 255, 255, 255}, {"feed", "eject"}, false},
    };
    for (const Case& c : cases) {
        RbnYMCK ribbon(MakeJob(PRINTER_VELTO, {{"CMS", 0}, {"Rbn", 0}}), CardPage(kVelto, {c.band}));
        ribbon.CreatePage();
        EXPECT_EQ(ribbon.SideVaild(), c.sideHasInk);
        const SentSide sent = SendSide(PRINTER_VELTO, ribbon);
        EXPECT_TRUE(sent.result);
        EXPECT_EQ(sent.violations, Strings{});
        EXPECT_EQ(sent.summary(), c.summary);
    }
}

TEST(ColourRibbon, WhiteTestLooksAtEveryByte)
{
    xImage panel;
    // Three rows of 12 bytes make 36 bytes. The last one lies in the padding of the last row, so
    // setting it proves that the test does not stop at the image width.
    ASSERT_TRUE(panel.Create(10, 3, 8));  // pitch 12: the padding bytes count as well
    EXPECT_TRUE(RbnType::IsWhite(&panel));
    EXPECT_TRUE(RbnType::IsWhite(nullptr));
    panel.GetBits()[panel.GetDataSize() - 1] = 1;
    EXPECT_FALSE(RbnType::IsWhite(&panel));
    // White is meant in terms of ink: a panel full of 255 is solid ink and must not be skipped.
    std::memset(panel.GetBits(), 255, panel.GetDataSize());
    EXPECT_FALSE(RbnType::IsWhite(&panel));
    // An image that was never created counts as white, just like a null pointer, so a panel that
    // was not made is skipped without a test of its own.
    xImage empty;
    EXPECT_TRUE(RbnType::IsWhite(&empty));
}

TEST(ColourRibbon, OverlayIsTheWholeCardOnEveryModelButQuessa)
{
    struct Case {
        Layout layout;
        Strings summary;
    };
    const std::vector<Case> cases = {
        {kVelto,
         {"feed", "colour area", "Yellow", "Magenta", "Cyan", "black area", "Black", "overlay area", "OverCort",
          "eject"}},
        {kQuessa, {"feed", "card type 0", "Yellow", "Magenta", "Cyan", "Black", "transfer", "eject", "card type 1"}},
        {kNimsa,
         {"feed", "card type 0", "Yellow", "Magenta", "Cyan", "Black", "overlay area", "OverCort", "transfer", "eject",
          "card type 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.model);
        RbnYMCKO ribbon(MakeJob(c.layout.model, {{"CMS", 0}}),
                        CardPage(c.layout, {{50, 60, 10, 100, 200}, {70, 80, 0, 0, 0}}));
        ribbon.CreatePage();
        const SentSide sent = SendSide(c.layout.model, ribbon);
        EXPECT_TRUE(sent.result);
        EXPECT_EQ(sent.violations, Strings{});
        EXPECT_EQ(sent.summary(), c.summary);
        const cardsim::Panel* overlay = sent.panel("OverCort");
        // The checks below need an overlay panel, which Quessa does not send, so its case ends
        // here.
        if (c.layout.model == PRINTER_QUESSA) {
            EXPECT_EQ(overlay, nullptr);
            continue;
        }
        ASSERT_NE(overlay, nullptr);
        // 656 x 1016 = 666496 bytes, one per pixel. The size is the same on Nimsa, although its
        // page is 1324 x 2112.
        EXPECT_EQ(overlay->data.size(), 666496u);
        EXPECT_TRUE(std::all_of(overlay->data.begin(), overlay->data.end(), [](uint8_t v) { return v == 200; }));
        const cardsim::Command* area = FindCommand(sent, cardsim::CommandKind::OverlayArea);
        ASSERT_NE(area, nullptr);
        // The area starts at the card's corner and covers all of it, however small the printed
        // bands are.
        EXPECT_EQ((std::vector<int>{area->x, area->y, area->width, area->height, area->value}),
                  (std::vector<int>{0, 0, 656, 1016, 1}));
    }
}

TEST(ColourRibbon, MonochromeJobSendsBlackAndOverlayOnly)
{
    RbnYMCKO ribbon(MakeJob(PRINTER_VELTO, {{"MonoPrint", 1}, {"CMS", 0}}),
                    CardPage(kVelto, {{100, 199, 10, 100, 200}, {300, 309, 0, 0, 0}}));
    ribbon.CreatePage();
    const SentSide sent = SendSide(PRINTER_VELTO, ribbon);
    EXPECT_TRUE(sent.result);
    EXPECT_EQ(sent.violations, Strings{});
    // The colour panels drop out, but the overlay is still sent over the whole card.
    EXPECT_EQ(sent.summary(), (Strings{"feed", "black area", "Black", "overlay area", "OverCort", "eject"}));
    const cardsim::Panel& k = *sent.panel("Black");
    // Pure black stays solid and blank paper stays blank. Rows 100 to 199 are not compared,
    // because a coloured band is halftoned in a monochrome job and has no single value.
    EXPECT_TRUE(RowsAre(k, 300, 309, 255));
    EXPECT_TRUE(RowsAre(k, 0, 99, 0));
}

TEST(ColourRibbon, SplitPartsSendColourAndOverlayFirstThenBlack)
{
    const Band bands[] = {{50, 60, 10, 100, 200}, {70, 80, 0, 0, 0}};
    struct Case {
        bool overlay;
        SendWhat what;
        Strings summary;
    };
    // Each part is a side of its own with feed and eject, and together the two parts send every
    // panel exactly once. The overlay goes with the colours, so the second part is the same with
    // and without it.
    const std::vector<Case> cases = {
        {true,
         SendWhat::SplitFirst,
         {"feed", "colour area", "Yellow", "Magenta", "Cyan", "overlay area", "OverCort", "eject"}},
        {true, SendWhat::SplitSecond, {"feed", "black area", "Black", "eject"}},
        {false, SendWhat::SplitFirst, {"feed", "colour area", "Yellow", "Magenta", "Cyan", "eject"}},
        {false, SendWhat::SplitSecond, {"feed", "black area", "Black", "eject"}},
    };
    for (const Case& c : cases) {
        const JobInfo job = MakeJob(PRINTER_VELTO, {{"CMS", 0}});
        std::unique_ptr<RbnType> ribbon;
        // Both classes are driven through their common base, so one loop body covers the ribbon
        // with overlay and the one without.
        if (c.overlay) {
            ribbon = std::make_unique<RbnYMCKO>(job, CardPage(kVelto, {bands[0], bands[1]}));
        } else {
            ribbon = std::make_unique<RbnYMCK>(job, CardPage(kVelto, {bands[0], bands[1]}));
        }
        ribbon->CreatePage();
        const SentSide sent = SendSide(PRINTER_VELTO, *ribbon, c.what);
        EXPECT_TRUE(sent.result);
        EXPECT_EQ(sent.summary(), c.summary);
    }
}

TEST(ColourRibbon, BlackOnlyRibbonSendsTheInkedRowsAtFullWidth)
{
    // Ink in card rows 100 to 199, on a colour job: the monochrome preparation all the same.
    for (const Layout& layout : {kVelto, kQuessa, kNimsa}) {
        SCOPED_TRACE(layout.model);
        Probe<RbnK> ribbon(MakeJob(layout.model, {{"Rbn", 10}}), CardPage(layout, {{100, 199, 0, 0, 0}}));
        ribbon.CreatePage();
        EXPECT_EQ(ribbon.Page()->GetBpp(), 8u);  // halftoned
        // The yellow image was never created: this ribbon prepares black alone, even though the
        // job does not ask for monochrome.
        EXPECT_TRUE(ribbon.Y().IsEmpty());
        const SentSide sent = SendSide(layout.model, ribbon);
        EXPECT_TRUE(sent.result);
        EXPECT_EQ(sent.violations, Strings{});
        ASSERT_EQ(sent.panelNames(), Strings{"Black"});
        const cardsim::Panel& k = sent.panels()[0];
        // The blank rows above and below are cut off, so the panel starts at card row 100 and is
        // 199 - 100 + 1 = 100 rows high. The width is not cut.
        EXPECT_EQ(k.top, 100);
        EXPECT_EQ(k.height, 100);
        EXPECT_EQ(k.width, static_cast<int>(layout.width));
        EXPECT_EQ(k.ribbon, 10);
        // Rows are counted within the panel here: its row 0 is card row 100.
        EXPECT_TRUE(RowsAre(k, 0, 99, 255));
        if (layout.bottomLineFirst) {
            const cardsim::Command* area = FindCommand(sent, cardsim::CommandKind::BlackArea);
            ASSERT_NE(area, nullptr);
            // The area has to name the same rows as the panel: 100 rows from row 100 at full
            // width.
            EXPECT_EQ((std::vector<int>{area->x, area->y, area->width, area->height, area->value}),
                      (std::vector<int>{0, 100, 656, 100, 1}));
        }
    }
}

TEST(ColourRibbon, HalfPanelRibbonsSendTheTopOfTheColouredAreaUpToHalfTheCard)
{
    struct Case {
        Layout layout;
        bool withOverlay;
        unsigned firstRow, lastRow;  // coloured card rows
        int expectedHeight;
    };
    // The limit is half the card, 1016 / 2 = 508 or 2112 / 2 = 1056 rows. Coloured rows 100 to 899
    // are 800 rows and are cut to 508, while rows 100 to 199 are 100 rows and are sent whole.
    const std::vector<Case> cases = {
        {kVelto, false, 100, 899, 508}, {kVelto, true, 100, 899, 508},     {kVelto, false, 100, 199, 100},
        {kVelto, true, 100, 199, 100},  {kQuessa, false, 100, 1899, 1056}, {kQuessa, true, 100, 1899, 1056},
        {kNimsa, true, 300, 399, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout.model) + (c.withOverlay ? " with overlay" : "") + " rows " +
                     std::to_string(c.firstRow));
        const JobInfo job = MakeJob(c.layout.model, {{"CMS", 0}, {"Rbn", c.withOverlay ? 13 : 2}});
        std::unique_ptr<xImage> page = CardPage(c.layout, {{c.firstRow, c.lastRow, 10, 100, 200}});
        std::unique_ptr<RbnType> ribbon;
        if (c.withOverlay) {
            ribbon = std::make_unique<RbnYMCKOHalf>(job, std::move(page));
        } else {
            ribbon = std::make_unique<RbnYMCKHalf>(job, std::move(page));
        }
        ribbon->CreatePage();
        const SentSide sent = SendSide(c.layout.model, *ribbon);
        EXPECT_TRUE(sent.result);
        EXPECT_EQ(sent.violations, Strings{});
        for (const char* name : {"Yellow", "Magenta", "Cyan"}) {
            const cardsim::Panel* p = sent.panel(name);
            ASSERT_NE(p, nullptr) << name;
            // The top stays at the first coloured row in every case, so what goes beyond the limit
            // is lost at the bottom.
            EXPECT_EQ(p->top, static_cast<int>(c.firstRow));
            EXPECT_EQ(p->height, c.expectedHeight);
            EXPECT_EQ(p->width, static_cast<int>(c.layout.width));
        }
        // Every row sent is a row of the coloured area.
        EXPECT_TRUE(RowsAre(*sent.panel("Yellow"), 0, c.expectedHeight - 1, 245));
        EXPECT_TRUE(RowsAre(*sent.panel("Cyan"), 0, c.expectedHeight - 1, 55));
        // The overlay is never cut.
        if (c.withOverlay && c.layout.model != PRINTER_QUESSA) {
            // The height is that of the whole card, on Nimsa too, while the colour panels may be
            // 508 rows or fewer.
            EXPECT_EQ(sent.panel("OverCort")->height, 1016);
        }
    }
}

TEST(ColourRibbon, HalfPanelPageWithoutColourSendsNoColourPanel)
{
    RbnYMCKOHalf ribbon(MakeJob(PRINTER_VELTO, {{"CMS", 0}, {"Rbn", 13}}), CardPage(kVelto, {}));
    ribbon.CreatePage();
    // The side counts as having no ink, yet the overlay is still sent. The same white page on a
    // ribbon without overlay sends nothing between feed and eject.
    EXPECT_FALSE(ribbon.SideVaild());
    const SentSide sent = SendSide(PRINTER_VELTO, ribbon);
    EXPECT_TRUE(sent.result);
    EXPECT_EQ(sent.summary(), (Strings{"feed", "overlay area", "OverCort", "eject"}));
}

TEST(ColourRibbon, MonochromeScreenFollowsTheResolutionMode)
{
    struct Case {
        Layout layout;
        int resolutionMono;  // option code; 0 for models without the option
        int screen;
        unsigned monoHeight;
    };
    // On Velto the black panel grows with the option code, 1016 rows times 1, 2 or 4, and each
    // mode has its own screen. Quessa has no such option and keeps its own 2112 rows with screen
    // 3.
    const std::vector<Case> cases = {
        {kVelto, 1, 0, 1016}, {kVelto, 2, 1, 2032}, {kVelto, 4, 2, 4064}, {kQuessa, 0, 3, 2112}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        std::map<std::string, int> options = {{"MonoPrint", 1}, {"Halftone", 1}, {"Rbn", 0}};
        if (c.resolutionMono != 0) {
            options["ResolutionMono"] = c.resolutionMono;
        }
        Probe<RbnYMCK> ribbon(MakeJob(c.layout.model, options),
                              CardPage(c.layout, {{0, c.layout.height - 1, 90, 90, 90}}));
        xImage expected;
        // The copy has to be taken before CreatePage(), which changes the page; afterwards there
        // would be no untouched source for the comparison.
        ribbon.Page()->CopyTo(&expected, true);
        ribbon.CreatePage();
        // The same steps by hand.
        expected.Resample(c.layout.width, c.monoHeight, FILTER_LANCZOS3);
        // Dithering comes after the resampling. The other way round, the filter would blend the
        // finished dots back into greys.
        expected.OrderDitherByte(c.screen);

        const SentSide sent = SendSide(c.layout.model, ribbon);
        EXPECT_TRUE(sent.result);
        EXPECT_EQ(sent.violations, Strings{});
        ASSERT_EQ(sent.panelNames(), Strings{"Black"});
        const cardsim::Panel& k = sent.panels()[0];
        // The loops below read both images up to this height, so a different height has to end the
        // test first.
        ASSERT_EQ(k.height, static_cast<int>(c.monoHeight));
        int mismatches = 0;
        const int height = static_cast<int>(c.monoHeight);
        for (int y = 0; y < height; ++y) {
            // Stored row y of the expected page is card row H - 1 - y on the 300-dpi models.
            const int cardRow = c.layout.bottomLineFirst ? height - 1 - y : y;
            const unsigned char* row = expected.GetScanLine(y);
            for (int x = 0; x < k.width; ++x) {
                // The two sides use opposite values: a black dot is 0 in the expected page and 255
                // in the panel. Differences are added up so that a failure gives one message
                // instead of one per pixel.
                mismatches += (row[x] == 0) != (k.pixel(x, cardRow) == 255);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(ColourRibbon, MonochromeHalftoneSetting)
{
    // 2: threshold at 128; anything else: error diffusion. Grey 100 is black under the threshold.
    for (int halftone : {0, 2}) {
        Probe<RbnYMCK> ribbon(MakeJob(PRINTER_VELTO, {{"MonoPrint", 1}, {"Halftone", halftone}}),
                              CardPage(kVelto, {{0, 1015, 100, 100, 100}}));
        ribbon.CreatePage();
        xImage& k = ribbon.K();
        // Counting the whole buffer is the same as counting pixels here, because 656 is a multiple
        // of four and the rows carry no padding.
        const size_t inked = std::count(k.GetBits(), k.GetBits() + k.GetDataSize(), 255);
        if (halftone == 2) {
            // Grey 100 lies below 128, so every pixel of the page turns into ink.
            EXPECT_EQ(inked, 656u * 1016u);
        } else {
            // Error diffusion of 100/255 grey inks about 61 % of the pixels.
            EXPECT_NEAR(static_cast<double>(inked) / (656.0 * 1016.0), 1.0 - 100.0 / 255.0, 0.02);
        }
    }
}

TEST(ColourRibbon, BlackAreaMaskFromFile)
{
    TempDir dir;
    // Landscape file, black over its left half: turned upright it covers the
    // half of the page that FreeImage's 90-degree turn brings to buffer rows 0..507.
    ASSERT_TRUE(WriteGreyBmp(dir.file("landscape.bmp"), 254, 164, 0, 0, 126, 163));
    // Upright files, black over the file's bottom 25 lines (stored first).
    ASSERT_TRUE(WriteGreyBmp(dir.file("velto.bmp"), 164, 254, 0, 0, 163, 24));
    ASSERT_TRUE(WriteGreyBmp(dir.file("quessa.bmp"), 331, 528, 0, 0, 330, 24));
    struct Case {
        Layout layout;
        std::string mask;
        int firstResinRow, lastResinRow;  // card rows of the black panel's ink
    };
    // The landscape file is black over 127 of its 254 columns, which becomes 127 * 4 = 508 rows.
    // Buffer rows 0 to 507 are card rows 508 to 1015 when the bottom line is stored first. The 100
    // rows of the other masks end at the last card row, 1015 or 2111.
    const std::vector<Case> cases = {
        {kVelto, "landscape.bmp", 508, 1015},
        // The file's bottom line is the card's bottom line on both row layouts.
        {kVelto, "velto.bmp", 916, 1015},
        {kQuessa, "quessa.bmp", 2012, 2111},
        {kNimsa, "quessa.bmp", 2012, 2111},
        // Missing file: pure black goes to the black panel everywhere.
        {kVelto, "missing.bmp", 0, 1015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask + " " + std::to_string(c.layout.model));
        LogCapture log;
        // The whole page is pure black, so the border between the black panel and the colour
        // panels shows exactly where the mask applies.
        RbnYMCK ribbon(MakeJob(c.layout.model, {{"CMS", 0}}), CardPage(c.layout, {{0, c.layout.height - 1, 0, 0, 0}}));
        // These two calls stand in for CreatePage(), so that the test can name the mask file.
        // Black is taken out first and the colour panels get what is left. A mask that cannot be
        // loaded is logged but does not make the call fail.
        EXPECT_TRUE(ribbon.ExtractK(dir.file(c.mask).c_str()));
        ribbon.ExtractYMC();
        const Strings lines = log.Take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Load kValid bitmap failed"), c.mask == "missing.bmp" ? 1 : 0);
        const SentSide sent = SendSide(c.layout.model, ribbon);
        EXPECT_TRUE(sent.result);
        const cardsim::Panel* k = sent.panel("Black");
        ASSERT_NE(k, nullptr);
        const int height = static_cast<int>(c.layout.height);
        EXPECT_TRUE(RowsAre(*k, c.firstResinRow, c.lastResinRow, 255));
        if (c.firstResinRow > 0) {
            EXPECT_TRUE(RowsAre(*k, 0, c.firstResinRow - 1, 0));
            // Outside the mask the black stays with the colour panels.
            const cardsim::Panel* y = sent.panel("Yellow");
            ASSERT_NE(y, nullptr);
            EXPECT_TRUE(RowsAre(*y, 0, c.firstResinRow - 1, 255));
            // Within the mask the black has moved to the black panel and must not be printed in
            // colour as well.
            EXPECT_TRUE(RowsAre(*y, c.firstResinRow, height - 1, 0));
        } else {
            // With no mask all of the page goes to the black panel. The yellow panel is then blank
            // and is skipped, so there is none to find.
            EXPECT_EQ(sent.panel("Yellow"), nullptr);
        }
    }
}

TEST(ColourRibbon, ColourManagementOnlyWhenTheJobAsksForIt)
{
    for (int cms : {0, 1}) {
        const JobInfo job = MakeJob(PRINTER_VELTO, {{"CMS", cms}});
        LogCapture log;
        RbnYMCK ribbon(job, CardPage(kVelto, {{10, 20, 10, 100, 200}}));
        ribbon.CreatePage();
        const Strings lines = log.Take();
        const std::string folder = job.ConfigFolder();
        // Both profiles are expected in the job's configuration folder, and the file names are
        // joined to the folder text as it stands.
        const std::string record = "Use cms pathIn:" + folder + "sRGB.icc, pathOut:" + folder + "cms.icc";
        // The option value doubles as the expected count: no such line for 0 and exactly one for
        // 1.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), record), cms);
    }
}

TEST(ColourRibbon, OverlayIsClearedOverTheMaskedAreaOnBrimo)
{
    RbnYMCKO ribbon(MakeJob(PRINTER_BRIMO, {{"CMS", 0}, {"MarginOfNonErasable", 2}}),
                    CardPage(kBrimo, {{10, 20, 10, 100, 200}}));
    ribbon.CreatePage();
    // A half-size mask with black (set) buffer rows 50..99, columns 50..99.
    xImage mask;
    // 328 x 508 is half of 656 x 1016, so mask pixels 50 to 99 cover overlay pixels 100 to 199 in
    // both directions.
    ASSERT_TRUE(mask.Create(328, 508, 8));
    std::memset(mask.GetBits(), 255, mask.GetDataSize());
    PaintRect(mask, 50, 50, 99, 99, 0);
    // The mask is applied after CreatePage() and before sending, so the panel that goes out
    // already has the cleared area.
    EXPECT_TRUE(ribbon.CombiMask(&mask));
    const SentSide sent = SendSide(PRINTER_BRIMO, ribbon);
    EXPECT_EQ(sent.violations, Strings{});
    const cardsim::Panel* overlay = sent.panel("OverCort");
    ASSERT_NE(overlay, nullptr);
    // The overlay is flipped after masking and sent bottom line first, so card
    // row r is the mask's buffer row r; the margin grows the cleared area by 2.
    EXPECT_EQ(overlay->pixel(150, 150), 0);
    // The margin of 2 widens the cleared range from 100..199 to 98..201. Column 98 and row 201 are
    // the last ones cleared, while column 97 and row 202 keep the overlay value 200.
    EXPECT_EQ(overlay->pixel(98, 150), 0);
    EXPECT_EQ(overlay->pixel(97, 150), 200);
    EXPECT_EQ(overlay->pixel(150, 201), 0);
    EXPECT_EQ(overlay->pixel(150, 202), 200);
    // The distance is the sum of the column and row steps from the masked corner at 100, 100.
    // Pixel 99, 99 is 1 + 1 = 2 away and is cleared, while 98, 98 is 2 + 2 = 4 away and stays.
    EXPECT_EQ(overlay->pixel(99, 99), 0);    // diamond corner: distance 2
    EXPECT_EQ(overlay->pixel(98, 98), 200);  // distance 4
}

TEST(ColourRibbon, NothingIsSentWithoutAChannel)
{
    // The page has both black and coloured rows, so the empty output cannot be explained by panels
    // skipped as white.
    RbnYMCK ribbon(MakeJob(PRINTER_VELTO, {{"CMS", 0}}), CardPage(kVelto, {{10, 20, 0, 0, 0}, {30, 40, 10, 100, 200}}));
    ribbon.CreatePage();
    StdoutCapture capture;
    // Called directly and not through SendSide(), so the ribbon has no channel to write to.
    const bool result = ribbon.SendOnePage();
    // The capture is finished before anything else is checked, because a failure message of the
    // test framework also goes to standard output and would be captured with the rest.
    EXPECT_TRUE(capture.Finish().empty());
    EXPECT_FALSE(result);
}
