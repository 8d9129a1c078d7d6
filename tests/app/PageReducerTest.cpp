// Pages larger than the card job takes are reduced by whole blocks as their
// lines arrive, into pages the card job accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CardJob.h"
#include "jobs/PageReducer.h"
#include "jobs/RasterDriver.h"

namespace {

// libcups works out the pixel size here, so the sizes expected below include its rounding. The
// header describes 8-bit sRGB, three bytes a pixel. `media` has to be a PWG self-describing size
// name, as that is what pwgMediaForPWG looks up.
cups_page_header2_t RgbPage(const char* media, int dpi)
{
    cups_page_header2_t page;
    cupsRasterInitPWGHeader(&page, pwgMediaForPWG(media), "srgb_8", dpi, dpi, "one-sided", nullptr);
    return page;
}

// Only the three pixel fields are replaced; resolution and page size stay those of Letter at 300
// dpi. The bytes per line must follow the width, because Reduce steps through the source pixels by
// them.
cups_page_header2_t RgbPage(unsigned width, unsigned height)
{
    cups_page_header2_t page = RgbPage("na_letter_8.5x11in", 300);
    page.cupsWidth = width;
    page.cupsHeight = height;
    page.cupsBytesPerLine = width * 3;
    return page;
}

// Feeds the page's lines through the reducer as the driver does and returns
// the page handed on.
std::vector<unsigned char> Reduce(PageReducer& reducer, const cups_page_header2_t& page, uint32_t maxSide,
                                  const std::vector<unsigned char>& pixels, cups_page_header2_t* reduced)
{
    *reduced = reducer.Start(page, maxSide);
    // Sized by the reduced header, not the full page: the reducer is handed this buffer for pages
    // of either kind.
    std::vector<unsigned char> out(static_cast<size_t>(reduced->cupsBytesPerLine) * reduced->cupsHeight, 0);
    for (unsigned y = 0; y < page.cupsHeight; ++y) {
        // The order matters: LineFor says where line y is to be put, the line is filled, and only
        // then does AddLine take it in. Lines go in from top to bottom, with none left out.
        unsigned char* line = reducer.LineFor(y, out.data());
        std::copy_n(&pixels[static_cast<size_t>(y) * page.cupsBytesPerLine], page.cupsBytesPerLine, line);
        reducer.AddLine(y, out.data());
    }
    return out;
}

// The factor is the smallest whole number that brings the longer side within the limit, and both
// sides are then divided rounding up. A3 at 1200 dpi: 19842 / 4 gives 4961 lines, still too many,
// so the factor is 5, with 14031 / 5 = 2806.2 -> 2807 and 19842 / 5 = 3968.4 -> 3969.
TEST(PageReducerTest, OfficePagesAtCardResolutionsAreReducedByTheSmallestFactorIntoPrintablePages)
{
    struct Case {
        const char* media;
        int dpi;
        unsigned factor;
        unsigned width;
        unsigned height;
    };
    const Case cases[] = {
        // libcups makes A4 4960 x 7015 pixels at 600 dpi and A3 14031 x 19842 at 1200.
        {"na_letter_8.5x11in", 300, 1, 2550, 3300}, {"iso_a4_210x297mm", 300, 1, 2480, 3507},
        {"na_letter_8.5x11in", 600, 2, 2550, 3300}, {"iso_a4_210x297mm", 600, 2, 2480, 3508},
        {"na_index-4x6_4x6in", 600, 1, 2400, 3600}, {"na_letter_8.5x11in", 1200, 3, 3400, 4400},
        {"iso_a3_297x420mm", 1200, 5, 2807, 3969},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " at " + std::to_string(c.dpi));
        PageReducer reducer;
        const cups_page_header2_t full = RgbPage(c.media, c.dpi);
        const cups_page_header2_t reduced = reducer.Start(full, CardJob::kMaxPageSide);
        EXPECT_EQ(reducer.Factor(), c.factor);
        EXPECT_EQ(reduced.cupsWidth, c.width);
        EXPECT_EQ(reduced.cupsHeight, c.height);
        EXPECT_EQ(reduced.cupsBytesPerLine, c.width * 3);
        // The resolution stays that of the full page, although the reduced page has fewer pixels.
        EXPECT_EQ(reduced.HWResolution[0], static_cast<unsigned>(c.dpi));
        std::string reason;
        EXPECT_TRUE(CardJob::IsPrintableHeader(reduced, &reason)) << reason;
    }
}

// One reducer takes both pages, so Start must replace the factor left by the page before. The
// second page is over the limit in height only, yet both sides are halved: 100 / 2 = 50 and 4801 /
// 2 = 2400.5 -> 2401.
TEST(PageReducerTest, SidesOnTheLimitStayAndOnePixelMoreHalves)
{
    PageReducer reducer;
    EXPECT_EQ(reducer.Start(RgbPage(4800, 4800), 4800).cupsWidth, 4800u);
    EXPECT_EQ(reducer.Factor(), 1u);
    const cups_page_header2_t reduced = reducer.Start(RgbPage(100, 4801), 4800);
    EXPECT_EQ(reducer.Factor(), 2u);
    EXPECT_EQ(reduced.cupsWidth, 50u);
    EXPECT_EQ(reduced.cupsHeight, 2401u);
}

// The sum of a block is divided by the pixels really in it, not by factor x factor; otherwise the
// right and bottom edges would come out too dark.
TEST(PageReducerTest, EachPixelIsTheRoundedAverageOfItsBlockAlsoAtTheShortBlocksOfTheEdges)
{
    // 5 x 4 pixels reduced by 3 (within 2 pixels a side): blocks of 3 x 3,
    // 2 x 3, 3 x 1 and 2 x 1 pixels. Red counts the pixels, green is x * 10,
    // blue 0 or 255 by row parity.
    const cups_page_header2_t page = RgbPage(5, 4);
    std::vector<unsigned char> pixels;
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 5; ++x) {
            pixels.push_back(static_cast<unsigned char>(y * 5 + x));
            pixels.push_back(static_cast<unsigned char>(x * 10));
            pixels.push_back(y % 2 == 0 ? 0 : 255);
        }
    }
    PageReducer reducer;
    cups_page_header2_t reduced;
    // A limit of 2 needs factor 3: by 2 the width would be 5 / 2 -> 3 pixels, still one too many.
    const std::vector<unsigned char> out = Reduce(reducer, page, 2, pixels, &reduced);
    ASSERT_EQ(reducer.Factor(), 3u);
    ASSERT_EQ(reduced.cupsWidth, 2u);
    ASSERT_EQ(reduced.cupsHeight, 2u);
    const std::vector<unsigned char> expected = {
        6,  10, 85,   // (0+1+2+5+6+7+10+11+12) / 9; (0+10+20) / 3; 255 * 3 / 9 = 85
        9,  35, 85,   // (3+4+8+9+13+14) / 6 = 8.5 -> 9; (30+40) / 2; 255 * 2 / 6
        16, 10, 255,  // row 3 only: (15+16+17) / 3
        19, 35, 255,  // (18+19) / 2 = 18.5 -> 19
    };
    EXPECT_EQ(out, expected);
}

TEST(PageReducerTest, APageWithinTheLimitIsWrittenStraightIntoThePageBuffer)
{
    const cups_page_header2_t page = RgbPage(4, 3);
    std::vector<unsigned char> pixels(4 * 3 * 3);
    // The 36 values run from 0 to 35 * 7 = 245 without wrapping, so each byte differs and a
    // misplaced one would show.
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned char>(i * 7);
    }
    PageReducer reducer;
    std::vector<unsigned char> buffer(pixels.size());
    reducer.Start(page, 4800);
    // At factor 1 the line's place is in the page buffer itself, at 2 lines of 4 * 3 = 12 bytes,
    // and no line is held elsewhere.
    EXPECT_EQ(reducer.LineFor(2, buffer.data()), buffer.data() + 2 * 12);
    cups_page_header2_t same;
    EXPECT_EQ(Reduce(reducer, page, 4800, pixels, &same), pixels);
    EXPECT_EQ(same.cupsWidth, 4u);
    EXPECT_EQ(same.cupsHeight, 3u);
}

TEST(PageReducerTest, AGreyLetterPageAt600DpiReachesTheCardJobReducedThroughTheDriversLineConversion)
{
    cups_page_header2_t gray;
    ASSERT_TRUE(cupsRasterInitPWGHeader(&gray, pwgMediaForPWG("na_letter_8.5x11in"), "sgray_8", 600, 600, "one-sided",
                                        nullptr));
    cups_page_header2_t rgb;
    ASSERT_TRUE(RasterDriver::RgbHeader(gray, &rgb));
    PageReducer reducer;
    const cups_page_header2_t reduced = reducer.Start(rgb, CardJob::kMaxPageSide);
    ASSERT_EQ(reducer.Factor(), 2u);
    std::vector<unsigned char> out(static_cast<size_t>(reduced.cupsBytesPerLine) * reduced.cupsHeight, 0);
    // Grey lines alternate 0 and 200: every reduced pixel is 100 in each colour.
    std::vector<unsigned char> line(gray.cupsBytesPerLine);
    // The 6600 lines pair up evenly, so each 2 x 2 block holds one line of each shade: (0 + 0 +
    // 200 + 200) / 4 = 100. An odd last line would stand alone and keep its own value.
    for (unsigned y = 0; y < gray.cupsHeight; ++y) {
        std::fill(line.begin(), line.end(), y % 2 == 0 ? 0 : 200);
        // RgbLine writes three bytes per grey pixel, so the reducer is started with the RGB header
        // and not with the grey one.
        RasterDriver::RgbLine(gray, line.data(), reducer.LineFor(y, out.data()));
        reducer.AddLine(y, out.data());
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), 100), static_cast<std::ptrdiff_t>(out.size()));
}

}  // namespace
