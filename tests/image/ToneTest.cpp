// Saturation, the ordered dither with its four screens, FreeImage halftoning
// and the thresholds.

#include <gtest/gtest.h>

#include <map>

#include "Image/DitherScreen.h"
#include "ImageTestUtil.h"

using namespace imgtest;

TEST(Saturation, WorkedPixels)
{
    struct Case {
        std::vector<unsigned char> in;
        int value;
        std::vector<unsigned char> out;
    };
    // The expected values spread the channels around the middle of the largest and smallest. For
    // {200, 100, 50} that middle is 125 and S is 0.6; at 100 the distances grow by 1 / 0.6 - 1, so
    // 200 becomes 200 + 75 x 2/3 = 250 and 100 becomes 83. At -50 the distances halve: 162.5,
    // 112.5 and 87.5, with the fractions dropped. Equal channels have no distance and stay.
    const Case cases[] = {
        {{200, 100, 50}, 100, {250, 83, 0}},     {{200, 100, 50}, 50, {250, 83, 0}},  // S + p >= 1 as well
        {{200, 150, 100}, 20, {212, 150, 87}},                                        // L >= 0.5, a = 1 - p
        {{50, 100, 200}, 100, {0, 83, 250}},                                          // symmetric in the channels
        {{200, 100, 50}, -100, {125, 125, 125}}, {{200, 100, 50}, -50, {162, 112, 87}},
        {{90, 90, 90}, 100, {90, 90, 90}},       {{90, 90, 90}, -100, {90, 90, 90}},
        {{255, 255, 255}, 60, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        // Only pixel (1, 1) is set, away from the first row and column, so its row offset and
        // column offset both matter.
        auto image = MakeImage(3, 2, 24, 0);
        SetPixel(*image, 1, 1, c.in);
        image->AdjustSaturate(c.value);
        ASSERT_EQ(image->GetBpp(), 24u);
        const unsigned char* p = Pixel(*image, 1, 1);
        EXPECT_EQ(std::vector<unsigned char>(p, p + 3), c.out) << "value " << c.value << " in " << int(c.in[0]);
        EXPECT_EQ(At(*image, 0, 0, 0), 0) << "black stays black";
    }
}

// Only 24-bit images are expected to change. For 8 bits and for an empty image the call must
// simply return and leave them as they were.
TEST(Saturation, LeavesOtherDepthsAlone)
{
    auto gray = MakeImage(4, 4, 8, 77);
    gray->AdjustSaturate(100);
    EXPECT_EQ(gray->GetBpp(), 8u);
    EXPECT_EQ(At(*gray, 2, 2), 77);
    xImage empty;
    empty.AdjustSaturate(100);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(DitherScreens, RowsAreShiftsOfTheBaseRowsWithTheStatedValueCounts)
{
    struct Expect {
        int type, rows, cols;
        std::map<int, int> counts;
    };
    // The counts for each screen add up to its size: 15 x 15 = 225, 22 x 11 = 242, 42 x 11 + 22 =
    // 484 and 35 x 35 = 1225. In c the value 4 is absent and 16 appears twice as often; in d the
    // value 1 is absent and 0 is present.
    std::map<int, int> a, b, c, d;
    for (int v = 1; v <= 15; ++v)
        a[v] = 15;
    for (int v = 1; v <= 22; ++v)
        b[v] = 11;
    for (int v = 1; v <= 44; ++v)
        if (v != 4)
            c[v] = v == 16 ? 22 : 11;
    d[0] = 35;
    for (int v = 2; v <= 35; ++v)
        d[v] = 35;
    const Expect expects[] = {{0, 15, 15, a}, {1, 22, 11, b}, {2, 44, 11, c}, {3, 35, 35, d}};
    for (const Expect& e : expects) {
        const DitherScreen* screen = DitherScreen::ForType(e.type);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->Rows(), e.rows);
        ASSERT_EQ(screen->Cols(), e.cols);
        std::map<int, int> counts;
        for (int r = 0; r < e.rows; ++r) {
            for (int k = 0; k < e.cols; ++k) {
                ++counts[screen->Entry(r, k)];
            }
        }
        // Comparing whole maps also catches a value that should not occur, since it would add a
        // key of its own.
        EXPECT_EQ(counts, e.counts) << "screen " << e.type;
    }
    EXPECT_EQ(DitherScreen::ForType(4), nullptr);
    EXPECT_EQ(DitherScreen::ForType(-1), nullptr);

    const DitherScreen& A = *DitherScreen::ForType(0);
    const int rowA1[] = {15, 8, 13, 2, 14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3};
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(A.Entry(1, k), rowA1[k]) << k;
    const DitherScreen& B = *DitherScreen::ForType(1);
    const int rowB1[] = {12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(B.Entry(1, k), rowB1[k]) << k;
    EXPECT_EQ(B.Entry(2, 0), 14);  // base 0 shifted right by 3
    // Moving right by 6 on 11 columns puts base column (0 - 6) mod 11 = 5 at column 0, and
    // rowB1[5] is 13.
    EXPECT_EQ(B.Entry(5, 0), 13);  // base 1 shifted right by 6
    const DitherScreen& C = *DitherScreen::ForType(2);
    EXPECT_EQ(C.Entry(3, 9), 44);
    // The 44 at column 9 of row 3 moves to (9 + 3) mod 11 = 1 four rows further down.
    EXPECT_EQ(C.Entry(7, 1), 44);  // base 3 shifted right by 3
    const DitherScreen& D = *DitherScreen::ForType(3);
    EXPECT_EQ(D.Entry(0, 5), 0);
    EXPECT_EQ(D.Entry(1, 11), 0);  // shifted right by 6
}

TEST(OrderDither, WorkedCellsAndTheWhiteRule)
{
    struct Case {
        int type, row, col;
        unsigned char value, expected;
    };
    // At row 0, column 3 the threshold of screen 0 is 1/16 = 0.0625: 8 / 255 = 0.031 stays black,
    // 20 / 255 = 0.078 turns white. Row 15, column 18 falls on the same cell after the repeat. The
    // comparison is strict, so at threshold 0 the value 1 turns white and 0 does not. In screen 2
    // the highest cell is 44/45 = 0.978, above 245 / 255 = 0.961, so there 245 is white only by
    // the separate rule.
    const Case cases[] = {
        {0, 0, 3, 8, 0},   {0, 0, 3, 20, 255},   {0, 0, 0, 20, 0},  {0, 0, 0, 250, 255},
        {3, 0, 5, 1, 255}, {3, 0, 5, 0, 0},      {1, 1, 4, 1, 255},  // screen B's 1 cell: t = 0
        {2, 3, 9, 244, 0}, {2, 3, 9, 245, 255},                      // highest cell: only the 245 rule
        {0, 15, 18, 8, 0}, {0, 15, 18, 20, 255},                     // the screen repeats
    };
    for (const Case& c : cases) {
        auto image = MakeImage(40, 40, 8, 0);
        image->GetScanLine(c.row)[c.col] = c.value;
        ASSERT_TRUE(image->OrderDitherByte(c.type));
        EXPECT_EQ(At(*image, c.col, c.row), c.expected)
            << "type " << c.type << " row " << c.row << " col " << c.col << " value " << int(c.value);
    }
}

TEST(OrderDither, EveryPixelFollowsTheScreenRule)
{
    // Both tables are indexed by screen type. Type 1 subtracts 1 from its entries before dividing,
    // so its lowest entry gives threshold 0.
    const int bias[] = {0, 1, 0, 0};
    const int divisor[] = {16, 23, 45, 36};
    for (int type = 0; type < 4; ++type) {
        // Neither size is a multiple of a screen's columns or rows, so the last repeat is cut off
        // at the right and bottom edges.
        const unsigned width = 301, height = 97;
        auto image = MakeImage(width, height, 8, 0);
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                image->GetScanLine(static_cast<int>(y))[x] = static_cast<unsigned char>((x * 7 + y * 13) % 256);
            }
        }
        ASSERT_TRUE(image->OrderDitherByte(type));
        const DitherScreen& screen = *DitherScreen::ForType(type);
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                // The image has been dithered in place, so the source value is computed again with
                // the formula that filled it.
                const unsigned char v = static_cast<unsigned char>((x * 7 + y * 13) % 256);
                const int entry =
                    screen.Entry(static_cast<int>(y % screen.Rows()), static_cast<int>(x % screen.Cols()));
                const double t = std::max(entry - bias[type], 0) / static_cast<double>(divisor[type]);
                const unsigned char expected = (v / 255.0 > t || v >= 245) ? 255 : 0;
                ASSERT_EQ(At(*image, static_cast<int>(x), static_cast<int>(y)), expected)
                    << "type " << type << " x " << x << " y " << y;
            }
        }
    }
}

// The refused types are tried first because a successful call converts the page to 8 bits, after
// which the check for an untouched depth would mean nothing.
TEST(OrderDither, ConvertsColourToGreyAndRejectsUnknownScreens)
{
    auto page = MakeImage(16, 4, 24, 255);
    EXPECT_FALSE(page->OrderDitherByte(4));
    EXPECT_FALSE(page->OrderDitherByte(-1));
    EXPECT_EQ(page->GetBpp(), 24u) << "a refused screen leaves the image as it was";
    ASSERT_TRUE(page->OrderDitherByte(1));
    EXPECT_EQ(page->GetBpp(), 8u);
    EXPECT_EQ(page->GetColorType(), FIC_MINISBLACK);
    EXPECT_EQ(PixelBytes(*page), std::vector<unsigned char>(16 * 4, 255));
}

TEST(FreeImageHalftone, DitherMethodsGiveOneBitImages)
{
    // Has to exist before the first Dither call, since the counts below cover the messages of the
    // whole test.
    LogCapture log;
    for (int type = 0; type < 3; ++type) {
        auto image = MakeImage(33, 9, 8, 200);
        ASSERT_TRUE(image->Dither(type)) << type;
        EXPECT_EQ(image->GetBpp(), 1u);
        EXPECT_EQ(image->GetWidth(), 33u);
    }
    EXPECT_EQ(log.Count(" LOG_DEBUG Size of image after dither: "), 3);
    // At 1 bit, 33 pixels need 5 bytes, which row alignment to 4 bytes rounds up to a pitch of 8.
    EXPECT_EQ(log.Count(", width: 33, height: 9, pitch: 8 ximageTone.cpp:"), 3);

    auto image = MakeImage(33, 9, 8, 200);
    // The pixel address is kept to show that a refused method leaves the same bitmap in place and
    // not a converted copy.
    unsigned char* before = image->GetBits();
    EXPECT_FALSE(image->Dither(3));
    EXPECT_EQ(image->GetBits(), before);
    EXPECT_EQ(image->GetBpp(), 8u);
    EXPECT_EQ(log.Count("Size of image after dither"), 3);
}

TEST(Thresholds, EightBitThresholdIsStrictAndOneBitRoundTripsThroughToGray)
{
    auto image = MakeImage(4, 1, 8, 0);
    SetPixel(*image, 0, 0, {0, 128, 129, 255});
    ASSERT_TRUE(image->Thresdhold8Bits(128));
    // Only values above the threshold turn white: 128 stays black and 129 does not.
    EXPECT_EQ(PixelBytes(*image), (std::vector<unsigned char>{0, 0, 255, 255}));

    auto page = MakeImage(2, 1, 24, 0);
    SetPixel(*page, 1, 0, {200, 200, 200});
    ASSERT_TRUE(page->Thresdhold8Bits(10));
    EXPECT_EQ(page->GetBpp(), 8u);
    EXPECT_EQ(PixelBytes(*page), (std::vector<unsigned char>{0, 255}));

    auto gray = MakeImage(3, 1, 8, 0);
    SetPixel(*gray, 0, 0, {40, 55, 56});
    ASSERT_TRUE(gray->Thresdhold(55));
    EXPECT_EQ(gray->GetBpp(), 1u);
    ASSERT_TRUE(gray->ToGray());
    EXPECT_EQ(gray->GetBpp(), 8u);
    // Unlike Thresdhold8Bits, a value equal to the threshold ends up white here: 55 gives 255 and
    // 40 gives 0. ToGray spreads the two bit values to 0 and 255.
    EXPECT_EQ(PixelBytes(*gray), (std::vector<unsigned char>{0, 255, 255}));
}
