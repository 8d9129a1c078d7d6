/*
 * Checks what the renderers do to a page on its way from the raster to the ribbon: turning it
 * upright, centring it on white, swapping the colour bytes, adjusting colours and rotating a side.
 * A typical test builds a job with a raster header and a page of the same size, calls RenderPage()
 * and then looks at pixels and log lines. The page is changed in place, so the tests go on reading
 * the image they passed in. Taking the log once after construction removes the constructor's line
 * from later comparisons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Render/Render.h"
#include "Render/RenderBrimo.h"
#include "Render/RenderQuessa.h"
#include "Render/RenderVelto.h"
#include "Render/RenderVeltoRW.h"
#include "TestSupport.h"

using testsupport::LogCapture;
using testsupport::MakeHeader;
using testsupport::MakeJob;

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    // The whole line has to match; a line that merely contains the text does not count.
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Velto job with the raster header of a page of the given size at 300 dpi.
struct VeltoPage {
    VeltoPage(unsigned width, unsigned height, const std::map<std::string, int>& options = {}, int page = 1)
        : header(MakeHeader(width, height, 300, 300)), job(MakeJob(PRINTER_VELTO, options, page))
    {
        // The job gets the address of the header inside this object, so use the object where it
        // was built and do not copy it.
        job.SetHeader(&header);
    }
    cups_page_header2_t header;
    JobInfo job;
};

// A 24-bit page whose raw bytes are R, G, B as the raster delivers them.
std::unique_ptr<xImage> RasterPage(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<unsigned char> raw(static_cast<size_t>(width) * 3 * height);
    for (size_t i = 0; i < raw.size(); i += 3) {
        raw[i] = r;
        raw[i + 1] = g;
        raw[i + 2] = b;
    }
    // The raw rows follow one another without padding, hence a pitch of exactly three bytes per
    // pixel.
    return std::make_unique<xImage>(raw.data(), width * 3, width, height, 24);
}

}  // namespace

TEST(Render, ConstructorLogsStandardSize)
{
    VeltoPage page(656, 1016);
    LogCapture log;
    Render render(page.job);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"std Width:656, std Height:1016."});
    EXPECT_EQ(render.ImageData(), nullptr);
}

TEST(Render, LandscapePageIsTurnedUprightWithoutResizing)
{
    VeltoPage page(1016, 656);
    auto image = RasterPage(1016, 656, 10, 20, 30);
    LogCapture log;
    Render render(page.job);
    log.Take();
    render.RenderPage(image.get());
    EXPECT_EQ(render.ImageData(), image.get());
    const auto lines = log.Take();
    EXPECT_TRUE(Contains(lines, "Image width(1016) > height(656), need to rotate"));
    // Turned upright, 1016 x 656 is exactly the standard 656 x 1016, so the message about a
    // non-standard size must not appear.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Not standard", 0) == 0; }),
        0);
    EXPECT_EQ(image->GetWidth(), 656u);
    EXPECT_EQ(image->GetHeight(), 1016u);
}

TEST(Render, SwapsRasterBytesToBlueGreenRed)
{
    VeltoPage page(656, 1016);
    // Three different values make any exchange of two channels visible: red 200 has to end up last
    // and blue 50 first.
    auto image = RasterPage(656, 1016, 200, 100, 50);
    Render render(page.job);
    render.RenderPage(image.get());
    const unsigned char* pixel = image->GetScanLine(500) + 3 * 300;
    EXPECT_EQ(pixel[0], 50);
    EXPECT_EQ(pixel[1], 100);
    EXPECT_EQ(pixel[2], 200);
}

TEST(Render, NarrowPageIsCentredOnWhite)
{
    VeltoPage page(654, 1016);
    auto image = RasterPage(654, 1016, 0, 0, 0);
    LogCapture log;
    Render render(page.job);
    render.RenderPage(image.get());
    EXPECT_TRUE(Contains(log.Take(), "Not standard image width:654, height:1016."));
    ASSERT_EQ(image->GetWidth(), 656u);
    const unsigned char* row = image->GetScanLine(7);
    // The page lacks two columns, so one white column is added on either side: columns 0 and 655
    // are white, and the black page fills 1 to 654. The offset 3 * 655 + 2 is the last byte of the
    // row.
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(row[3 * 655 + 2], 255);
    EXPECT_EQ(row[3 * 1], 0);
    EXPECT_EQ(row[3 * 654 + 1], 0);
}

TEST(Render, ColourAdjustmentsRunInFixedOrderOnTheSidesValues)
{
    struct Case {
        std::map<std::string, int> options;  // codes carry the value + 100
        std::vector<std::string> expected;
    };
    // Code 120 stands for 20 and code 90 for -10. The second case sets all three values and so
    // fixes the order brightness, contrast, saturation.
    const std::vector<Case> cases = {
        {{{"ContrastF", 120}}, {"Side: 0, page: 1, Contrast: 20"}},
        {{{"BrightnessF", 90}, {"ContrastF", 130}, {"SaturateF", 160}},
         {"Side: 0, page: 1, Brightness: -10", "Side: 0, page: 1, Contrast: 30", "Side: 0, page: 1, Saturate: 60"}},
        {{{"BrightnessB", 150}}, {}},  // back-side value on a front page
    };
    for (const Case& c : cases) {
        VeltoPage page(656, 1016, c.options);
        auto image = RasterPage(656, 1016, 180, 90, 40);
        // The same adjustments by hand, in the fixed order, on the swapped page.
        auto expected = RasterPage(656, 1016, 40, 90, 180);
        // Every adjustment works on the result of the one before, so this order has to match the
        // renderer's. The values come from the job itself, so a mistake in reading the options
        // shows in the expected log lines and not in this comparison.
        if (page.job.NeedSetBrightness())
            expected->AdjustBrightness(page.job.BrightnessValue());
        if (page.job.NeedSetContrast())
            expected->AdjustContrast(page.job.ContrastValue());
        if (page.job.NeedSetSaturate())
            expected->AdjustSaturate(page.job.SaturateValue());

        LogCapture log;
        Render render(page.job);
        log.Take();
        render.RenderPage(image.get());
        std::vector<std::string> adjustments;
        for (const std::string& line : log.Take()) {
            // Other messages of RenderPage() are left out, so the case table lists adjustments
            // alone.
            if (line.rfind("Side: ", 0) == 0)
                adjustments.push_back(line);
        }
        EXPECT_EQ(adjustments, c.expected);
        // Stops the test on a size difference, because memcmp over unequal buffers could read past
        // the end of the shorter one.
        ASSERT_EQ(image->GetDataSize(), expected->GetDataSize());
        EXPECT_EQ(std::memcmp(image->GetBits(), expected->GetBits(), image->GetDataSize()), 0);
    }
}

TEST(Render, OnlyTheRequestedSideIsTurned)
{
    // Rotation 2: the back of a duplex job.
    const std::map<std::string, int> options = {{"DualSidePrinting", 1}, {"Rotation", 2}};
    for (int pageNumber : {1, 2}) {
        VeltoPage page(656, 1016, options, pageNumber);
        auto image = RasterPage(656, 1016, 255, 255, 255);
        testsupport::PaintRect(*image, 0, 0, 9, 0, 0);  // marker at the first pixels of buffer row 0
        LogCapture log;
        Render render(page.job);
        render.RenderPage(image.get());
        const bool rotated = pageNumber == 2;
        EXPECT_EQ(Contains(log.Take(), "Side: 1, page: 2, Rotate 180 degree"), rotated);
        // Half a turn takes the first pixel of row 0 to the last pixel of the last row, row 1015
        // and column 655. On page 1 the marker has to stay where it was painted.
        const unsigned char* corner = rotated ? image->GetScanLine(1015) + 3 * 655 : image->GetScanLine(0);
        EXPECT_EQ(corner[0], 0) << "page " << pageNumber;
    }
}

// Every renderer hands the page on first line first; the card printer turns it
// into its ribbons' row order.
TEST(Render, RenderersKeepTheFirstLineFirst)
{
    VeltoPage velto(656, 1016);
    auto image = RasterPage(656, 1016, 255, 255, 255);
    testsupport::PaintRect(*image, 0, 0, 655, 0, 0);
    LogCapture log;
    RenderVelto render(velto.job);
    render.RenderPage(image.get());
    const auto lines = log.Take();
    EXPECT_TRUE(Contains(lines, "RenderVelto render page"));
    // The message is logged although the rows stay in place, as the two checks below show: the
    // black line is still row 0 and row 1015 is still white.
    EXPECT_TRUE(Contains(lines, "Printer is Velto, need to filp vertical"));
    EXPECT_EQ(image->GetScanLine(0)[0], 0);
    EXPECT_EQ(image->GetScanLine(1015)[0], 255);

    // The same check for a page of 1324 x 2112 at 600 dpi.
    cups_page_header2_t header = MakeHeader(1324, 2112, 600, 600);
    JobInfo quessa = MakeJob(PRINTER_QUESSA);
    quessa.SetHeader(&header);
    auto page = RasterPage(1324, 2112, 255, 255, 255);
    testsupport::PaintRect(*page, 0, 0, 1323, 0, 0);
    RenderQuessa renderQuessa(quessa);
    renderQuessa.RenderPage(page.get());
    EXPECT_EQ(page->GetScanLine(0)[0], 0);
}

TEST(Render, NullPageTouchesNothing)
{
    VeltoPage page(656, 1016);
    LogCapture log;
    RenderVelto render(page.job);
    log.Take();
    render.RenderPage(nullptr);
    // With no page, just the entry message is logged and ImageData() stays null, so nothing was
    // attached or adjusted.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"RenderVelto render page"});
    EXPECT_EQ(render.ImageData(), nullptr);
}

TEST(Render, BrimoRendersThroughTheRewritableRenderer)
{
    cups_page_header2_t header = MakeHeader(656, 1016, 300, 300);
    JobInfo job = MakeJob(PRINTER_BRIMO);
    job.SetHeader(&header);
    auto image = RasterPage(656, 1016, 1, 2, 3);
    LogCapture log;
    RenderBrimo render(job);
    log.Take();
    render.RenderPage(image.get());
    const auto lines = log.Take();
    // The size has to be checked first because the two lines below are read by index. Their order
    // shows that the Brimo renderer logs its own line before it hands the page on.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "RenderBrimo render page");
    EXPECT_EQ(lines[1], "RenderVeltoRW render page");
}
