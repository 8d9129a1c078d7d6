// Panel separation, bounding boxes, mask fills (fast forms checked against the
// plain per-trigger diamond fills), shifts and row packing.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "ImageTestUtil.h"
#include "MaskReference.h"

using namespace imgtest;

// The page starts white with two black pixels and one of {0, 0, 1}. A pixel moves only when all
// its bytes are 0: it becomes 255 in the new 8-bit plane and is turned white in the page.
TEST(ExtractBlack, MovesOnlyPureBlackToTheBlackPlane)
{
    auto page = MakeImage(4, 2, 24, 255);
    SetPixel(*page, 1, 0, {0, 0, 0});
    SetPixel(*page, 2, 0, {0, 0, 1});
    SetPixel(*page, 3, 1, {0, 0, 0});
    xImage black;
    ASSERT_TRUE(page->ExtractBlack(nullptr, &black));
    ASSERT_EQ(black.GetBpp(), 8u);
    EXPECT_EQ(black.GetColorType(), FIC_MINISBLACK);
    // Row 0 is the first four bytes, row 1 the last four, so the 255s at index 1 and 7 are pixels
    // (1, 0) and (3, 1).
    EXPECT_EQ(PixelBytes(black), (std::vector<unsigned char>{0, 255, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(At(*page, 1, 0, 2), 255);
    EXPECT_EQ(At(*page, 3, 1, 0), 255);
    EXPECT_EQ(At(*page, 2, 0, 2), 1) << "near-black stays in the colour image";
}

// The page is all black here, so the mask alone decides which pixel moves. Both masks mark column
// 0, one with 0 on a grey ramp and one with 255 on an inverted palette, and must give the same
// planes.
TEST(ExtractBlack, MaskPolarityFollowsItsColourType)
{
    const std::string dir = TempDir();
    // Column 0 of each mask is set, column 1 is not.
    auto grayRamp = MakeImage(2, 1, 8, 0);
    SetPixel(*grayRamp, 0, 0, {0, 255});
    xImage inverted;
    ASSERT_TRUE(inverted.Load(SaveInvertedPaletteBmp(dir + "mask.bmp", 2, 1, {255, 0}).c_str(), FIF_BMP, 0));
    // Guards the test itself: if loading turned the file into a plain grey ramp, the second pass
    // of the loop would no longer try the other polarity.
    ASSERT_NE(inverted.GetColorType(), FIC_MINISBLACK);

    for (xImage* mask : {grayRamp.get(), &inverted}) {
        auto page = MakeImage(2, 1, 24, 0);
        xImage black;
        ASSERT_TRUE(page->ExtractBlack(mask, &black));
        EXPECT_EQ(PixelBytes(black), (std::vector<unsigned char>{255, 0}));
        EXPECT_EQ(PixelBytes(*page), (std::vector<unsigned char>{255, 255, 255, 0, 0, 0}));
    }
}

// Three refusals: a mask one column narrower, a mask of the right size but 24 bits, and no output
// plane. The page is wholly black, so a byte still 0 at the end shows that its first pixel was not
// moved before the refusal.
TEST(ExtractBlack, RefusesMismatchedMasksWithoutCreatingAPlane)
{
    auto page = MakeImage(5, 3, 24, 0);
    auto narrow = MakeImage(4, 3, 8, 0);
    auto colourMask = MakeImage(5, 3, 24, 0);
    xImage black;
    EXPECT_FALSE(page->ExtractBlack(narrow.get(), &black));
    EXPECT_FALSE(page->ExtractBlack(colourMask.get(), &black));
    EXPECT_FALSE(page->ExtractBlack(nullptr, nullptr));
    EXPECT_TRUE(black.IsEmpty());
    EXPECT_EQ(At(*page, 0, 0, 0), 0);
}

// Bytes lie in the order blue, green, red, and each plane holds 255 minus its byte. For {0, 128,
// 255} that gives yellow 255, magenta 127 and cyan 0; the white pixel gives 0 in the three planes.
TEST(ExtractYMC, PlanesAreTheComplementsOfBlueGreenRed)
{
    auto page = MakeImage(2, 1, 24, 255);
    SetPixel(*page, 1, 0, {0, 128, 255});
    xImage yellow, magenta, cyan;
    ASSERT_TRUE(page->ExtractYMC(&yellow, &magenta, &cyan));
    EXPECT_EQ(PixelBytes(yellow), (std::vector<unsigned char>{0, 255}));
    EXPECT_EQ(PixelBytes(magenta), (std::vector<unsigned char>{0, 127}));
    EXPECT_EQ(PixelBytes(cyan), (std::vector<unsigned char>{0, 0}));

    auto gray = MakeImage(2, 1, 8, 0);
    xImage untouched;
    // Magenta and cyan still hold planes from the call above, so a fresh image takes the yellow
    // place to show that an 8-bit source is refused before that plane is created.
    EXPECT_FALSE(gray->ExtractYMC(&untouched, &magenta, &cyan));
    EXPECT_FALSE(page->ExtractYMC(&yellow, nullptr, &cyan));
    EXPECT_TRUE(untouched.IsEmpty());
}

// With true the background is 0, with false it is white. The right and bottom edges are inclusive,
// so a single pixel at (10, 20) gives left equal to right and top equal to bottom.
TEST(GetValidRect, BoundsOfTheNonEmptyPixels)
{
    auto plane = MakeImage(40, 30, 8, 0);
    tagXRECT r = plane->GetValidRect(true);
    // When nothing is found the result is the inverted start rectangle: left and top at width - 1
    // and height - 1, right and bottom at 0. Callers can tell this from a real box here because
    // left is greater than right.
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({39, 29, 0, 0}));
    plane->GetScanLine(20)[10] = 255;
    r = plane->GetValidRect(true);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({10, 20, 10, 20}));
    // The value 1 shows that whatever is not 0 counts, not only 255. The box grows to the right
    // and upwards, while left 10 and bottom 20 stay from the first pixel.
    plane->GetScanLine(3)[33] = 1;
    r = plane->GetValidRect(true);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({10, 3, 33, 20}));

    // On a white page one differing byte makes its whole pixel count.
    auto page = MakeImage(9, 4, 24, 255);
    SetPixel(*page, 7, 2, {255, 254, 255});
    SetPixel(*page, 2, 1, {255, 255, 0});
    r = page->GetValidRect(false);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({2, 1, 7, 2}));

    // Below 8 bits a pixel has no bytes: nothing differs, and the packed rows
    // (127 bytes of a 128-byte pitch here) are not scanned as 1012 bytes.
    auto mono = MakeImage(1012, 10, 1, 0);
    r = mono->GetValidRect(false);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({1011, 9, 0, 0}));
}

// ---- diamond fills ------------------------------------------------------------------

namespace {

// Lists positions row by row from the top, the same order Diamond uses, so the two vectors can be
// compared directly. Only the first byte of a pixel is read, which is the whole pixel for the
// 8-bit images passed here.
std::vector<std::pair<int, int>> FilledPositions(xImage& image, unsigned char value)
{
    std::vector<std::pair<int, int>> filled;
    for (int y = 0; y < static_cast<int>(image.GetHeight()); ++y) {
        for (int x = 0; x < static_cast<int>(image.GetWidth()); ++x) {
            if (At(image, x, y) == value)
                filled.emplace_back(x, y);
        }
    }
    return filled;
}

// The expected fill by definition: positions whose column and row distances add up to at most r.
// Walking the image instead of the diamond clips it at the borders without extra checks.
std::vector<std::pair<int, int>> Diamond(int cx, int cy, int r, int width, int height)
{
    std::vector<std::pair<int, int>> positions;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (std::abs(x - cx) + std::abs(y - cy) <= r)
                positions.emplace_back(x, y);
        }
    }
    return positions;
}

}  // namespace

TEST(CombiMask, DiamondsAroundSinglePositions)
{
    struct Case {
        int x, y, radius;
        size_t count;
    };
    // A whole diamond has 2r(r + 1) + 1 positions, so radius 2 gives 13. In a corner only a
    // quarter is left: radius 2 gives 3 + 2 + 1 = 6, radius 3 gives 10. From (10, 7) the farthest
    // pixel is 17 steps away, so radius 30 fills all 20 x 15 = 300.
    const Case cases[] = {{10, 7, 0, 1}, {10, 7, 2, 13}, {0, 0, 2, 6}, {19, 14, 3, 10}, {10, 7, 30, 300}};
    for (const Case& c : cases) {
        auto image = MakeImage(20, 15, 8, 0);
        auto mask = MakeImage(20, 15, 8, 255);
        mask->GetScanLine(c.y)[c.x] = 0;  // grey-ramp mask: 0 is set
        ASSERT_TRUE(image->CombiMask(mask.get(), c.radius, 200));
        const auto filled = FilledPositions(*image, 200);
        EXPECT_EQ(filled.size(), c.count) << c.x << "," << c.y << " r " << c.radius;
        EXPECT_EQ(filled, Diamond(c.x, c.y, c.radius, 20, 15));
    }
    // The corner case once more with its positions written out, so that it does not rest on the
    // Diamond helper.
    auto image = MakeImage(20, 15, 8, 0);
    auto corner = MakeImage(20, 15, 8, 255);
    corner->GetScanLine(0)[0] = 0;
    ASSERT_TRUE(image->CombiMask(corner.get(), 2, 200));
    EXPECT_EQ(FilledPositions(*image, 200),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}));
}

// A mask must be present, have the size of the image and be 8 bits deep. The image starts at 0 and
// the fill would be 255, so finding no 255 at the end shows that the refused calls painted
// nothing.
TEST(CombiMask, RefusesUnusableMasks)
{
    auto image = MakeImage(20, 15, 8, 0);
    auto other = MakeImage(20, 14, 8, 0);
    auto colour = MakeImage(20, 15, 24, 0);
    EXPECT_FALSE(image->CombiMask(nullptr, 1, 255));
    EXPECT_FALSE(image->CombiMask(other.get(), 1, 255));
    EXPECT_FALSE(image->CombiMask(colour.get(), 1, 255));
    xImage empty;
    EXPECT_FALSE(empty.CombiMask(image.get(), 1, 255));
    EXPECT_EQ(FilledPositions(*image, 255).size(), 0u);
}

// A black pixel turns white when a white one lies within the radius, counted as column plus row
// distance. The outside of the image does not count as white, so black touching a border is not
// eaten from there.
TEST(EnlargeWhite, ShrinksBlackAreasButNotFromTheBorder)
{
    auto image = MakeImage(30, 30, 8, 255);
    for (int y = 10; y < 20; ++y)
        memset(image->GetScanLine(y) + 10, 0, 10);
    ASSERT_TRUE(image->EnlargeWhite(3, 255));
    std::vector<std::pair<int, int>> centre;
    for (int y = 13; y < 17; ++y)
        for (int x = 13; x < 17; ++x)
            centre.emplace_back(x, y);
    // The square covers 10 to 19. Column 12 is 3 steps from the white column 9 and is lost, column
    // 13 is 4 steps away and stays; the far side mirrors this, which leaves 13 to 16 both ways.
    EXPECT_EQ(FilledPositions(*image, 0), centre);

    // Black columns 0..9 touch the left border: only the right side is eaten.
    auto edge = MakeImage(30, 5, 8, 255);
    for (int y = 0; y < 5; ++y)
        memset(edge->GetScanLine(y), 0, 10);
    ASSERT_TRUE(edge->EnlargeWhite(3, 255));
    for (int y = 0; y < 5; ++y) {
        // White starts at column 10, so column 7 is 3 steps away and turns white while column 6
        // stays black. The black also touches the top and bottom borders, and neither of them eats
        // into it.
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(At(*edge, x, y), x < 7 ? 0 : 255) << x << "," << y;
    }
    auto colour = MakeImage(3, 3, 24, 0);
    EXPECT_FALSE(colour->EnlargeWhite(1, 255));
}

namespace {

using MaskPainter = void (*)(xImage& mask, std::mt19937& random);

// 8-bit masks of 0/255 (some with a few other values), painted over a white image.
void RandomDots(xImage& mask, std::mt19937& random)
{
    // About 3 in 100 bytes become 0, 2 become 128 and the rest 255. The 128s check that values
    // between the two extremes are handled as the plain fills handle them.
    std::uniform_int_distribution<int> pick(0, 99);
    for (unsigned y = 0; y < mask.GetHeight(); ++y) {
        for (unsigned x = 0; x < mask.GetWidth(); ++x) {
            const int p = pick(random);
            mask.GetScanLine(static_cast<int>(y))[x] = p < 3 ? 0 : p < 5 ? 128 : 255;
        }
    }
}
void DenseNoise(xImage& mask, std::mt19937& random)
{
    std::uniform_int_distribution<int> pick(0, 1);
    for (unsigned y = 0; y < mask.GetHeight(); ++y)
        for (unsigned x = 0; x < mask.GetWidth(); ++x)
            mask.GetScanLine(static_cast<int>(y))[x] = pick(random) ? 255 : 0;
}
void StripeBand(xImage& mask, std::mt19937&)
{
    // Images of 20 rows or fewer get no band and stay 255 throughout, which also covers masks with
    // nothing set.
    for (unsigned y = 20; y < 45 && y < mask.GetHeight(); ++y)
        memset(mask.GetScanLine(static_cast<int>(y)), 0, mask.GetWidth());
}
void BorderFrame(xImage& mask, std::mt19937&)
{
    // Marks 4 columns on the left and right, 3 rows at the top and 1 at the bottom. The tests add
    // to x and y instead of subtracting from w and h, because the unsigned difference would wrap
    // on images narrower than the frame.
    const unsigned w = mask.GetWidth(), h = mask.GetHeight();
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (x < 4 || y < 3 || x + 5 > w || y + 2 > h)
                mask.GetScanLine(static_cast<int>(y))[x] = 0;
}
void CornerBlocks(xImage& mask, std::mt19937&)
{
    const unsigned w = mask.GetWidth(), h = mask.GetHeight();
    for (unsigned y = 0; y < 12 && y < h; ++y)
        memset(mask.GetScanLine(static_cast<int>(y)), 0, std::min(15u, w));
    // The checks before the subtractions keep the unsigned values from wrapping on small images;
    // there the block simply starts at 0 and covers what exists.
    for (unsigned y = h > 9 ? h - 9 : 0; y < h; ++y) {
        const unsigned from = w > 20 ? w - 20 : 0;
        memset(mask.GetScanLine(static_cast<int>(y)) + from, 0, w - from);
    }
}
// Whole rows of 0, of 255, of 128 or of noise in random order, so that rows made
// only of one byte meet rows without it and mixed rows.
void RowKinds(xImage& mask, std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 3), bit(0, 1);
    for (unsigned y = 0; y < mask.GetHeight(); ++y) {
        unsigned char* row = mask.GetScanLine(static_cast<int>(y));
        const int k = kind(random);
        for (unsigned x = 0; x < mask.GetWidth(); ++x) {
            row[x] = k == 0 ? 0 : k == 1 ? 255 : k == 2 ? 128 : (bit(random) ? 255 : 0);
        }
    }
}
// One set position, so that a long reach still ends inside the image.
void LoneDot(xImage& mask, std::mt19937&)
{
    // In the 700 x 3 image the dot is at column 100, so a radius of 254 ends at column 354 on the
    // right, well inside the row.
    mask.GetScanLine(static_cast<int>(mask.GetHeight() / 2))[mask.GetWidth() / 7] = 0;
}
// A black window whose rows cross the card from white to black to white.
void Window(xImage& mask, std::mt19937&)
{
    // In a 97 x 61 mask this blackens columns 19 to 77 of rows 15 to 45. Below 5 columns or 4 rows
    // the margins round down to 0 and the window fills that direction.
    const unsigned w = mask.GetWidth(), h = mask.GetHeight();
    for (unsigned y = h / 4; y < h - h / 4; ++y) {
        memset(mask.GetScanLine(static_cast<int>(y)) + w / 5, 0, w - 2 * (w / 5));
    }
}

// The name goes into the failure messages, the painter draws onto an image that the caller has
// made white.
struct Shape {
    const char* name;
    MaskPainter paint;
};
// The tests pass one generator through the whole table, so adding or moving an entry changes the
// random content of the shapes after it.
const Shape kShapes[] = {{"random dots", RandomDots},
                         {"dense noise", DenseNoise},
                         {"stripe band", StripeBand},
                         {"border frame", BorderFrame},
                         {"corner blocks", CornerBlocks},
                         {"row kinds", RowKinds},
                         {"window", Window},
                         {"lone dot", LoneDot}};

// CombiMask against the plain fills on an image of random content, which must
// survive wherever nothing is painted.
void ExpectCombiMaskAsPlain(xImage& mask, unsigned bpp, int radius, std::mt19937& random, const std::string& what)
{
    auto fast = MakeImage(mask.GetWidth(), mask.GetHeight(), bpp, 0);
    // The painter writes one byte per column, so on 24 or 32 bits it fills only the first width
    // bytes of each row and the rest stays 0. The copy has to be taken after this and before the
    // fill, so that both versions start from the same content.
    RandomDots(*fast, random);
    xImage plain;
    fast->CopyTo(&plain, true);
    // 77 is none of the values the background can hold (0, 128, 255), so a pixel painted by only
    // one of the two versions shows up in the comparison.
    ASSERT_TRUE(fast->CombiMask(&mask, radius, 77));
    ASSERT_TRUE(MaskReference::CombiMask(plain, &mask, radius, 77));
    ASSERT_EQ(PixelBytes(*fast), PixelBytes(plain)) << what << " r " << radius << " bpp " << bpp;
}

// Works on two copies and leaves the image as it was; ThinImagesAndLongReaches relies on this when
// it uses the same image again as a mask. A failed assertion here leaves only this helper, so the
// caller's loops go on.
void ExpectEnlargeWhiteAsPlain(xImage& image, int radius, unsigned char value, const std::string& what)
{
    xImage fast, plain;
    image.CopyTo(&fast, true);
    image.CopyTo(&plain, true);
    ASSERT_TRUE(fast.EnlargeWhite(radius, value));
    ASSERT_TRUE(MaskReference::EnlargeWhite(plain, radius, value));
    // The value is cast to int because an unsigned char would be printed as a character.
    ASSERT_EQ(PixelBytes(fast), PixelBytes(plain)) << what << " r " << radius << " value " << int(value);
}

}  // namespace

// The seed is fixed so that a failing combination comes back on the next run. The width of 97 is
// no multiple of 4, so the rows carry alignment bytes.
TEST(FastMasks, CombiMaskEqualsThePlainDiamondFills)
{
    std::mt19937 random(7);
    const std::string dir = TempDir();
    for (const Shape& shape : kShapes) {
        auto painted = MakeImage(97, 61, 8, 255);
        shape.paint(*painted, random);
        // The same shape as a grey-ramp mask (0 set) and as an inverted-palette mask (255 set).
        std::vector<unsigned char> invertedPixels;
        // Turning 0 into 255 and back goes with the inverted palette, where 255 is black. Both
        // masks therefore mark the same positions, and the 128s become 127, which is not a set
        // value either.
        for (unsigned char v : PixelBytes(*painted))
            invertedPixels.push_back(static_cast<unsigned char>(255 - v));
        xImage inverted;
        ASSERT_TRUE(inverted.Load(SaveInvertedPaletteBmp(dir + "m.bmp", 97, 61, invertedPixels).c_str(), FIF_BMP, 0));
        for (xImage* mask : {painted.get(), &inverted}) {
            for (int radius : {0, 1, 2, 10, 30}) {
                for (unsigned bpp : {8u, 24u}) {
                    ExpectCombiMaskAsPlain(*mask, bpp, radius, random, shape.name);
                }
            }
        }
    }
}

// The image is painted anew for each radius and value, so the random shapes differ from one
// combination to the next instead of repeating one pattern.
TEST(FastMasks, EnlargeWhiteEqualsThePlainDiamondFills)
{
    std::mt19937 random(11);
    for (const Shape& shape : kShapes) {
        for (int radius : {0, 1, 2, 10, 30}) {
            for (unsigned char value : {255, 0}) {
                auto image = MakeImage(89, 67, 8, 255);
                shape.paint(*image, random);
                ExpectEnlargeWhiteAsPlain(*image, radius, value, shape.name);
            }
        }
    }
}

// Single rows and columns, radii that reach past the image, negative radii and
// the radii where the distances need a wider type; 32-bit pixels.
TEST(FastMasks, ThinImagesAndLongReaches)
{
    std::mt19937 random(5);
    // The narrow sizes leave almost no room for a diamond in one direction, while 300 and 700
    // columns are wide enough for distances above 255 to occur inside the row.
    const std::pair<unsigned, unsigned> sizes[] = {{1, 1}, {1, 23}, {29, 1}, {2, 2}, {300, 4}, {700, 3}};
    for (const auto& size : sizes) {
        for (const Shape& shape : kShapes) {
            auto painted = MakeImage(size.first, size.second, 8, 255);
            shape.paint(*painted, random);
            const std::string what =
                std::string(shape.name) + " " + std::to_string(size.first) + "x" + std::to_string(size.second);
            for (int radius : {-1, 0, 1, 3, 40, 253, 254, 255, 700}) {
                // The parity of the radius picks the value and the depth, which varies both
                // without another loop. For -1 the remainder is -1, not 0, so it runs with value 0
                // and 24 bits like the other odd radii.
                ExpectEnlargeWhiteAsPlain(*painted, radius, radius % 2 == 0 ? 255 : 0, what);
                ExpectCombiMaskAsPlain(*painted, radius % 2 == 0 ? 32 : 24, radius, random, what);
            }
        }
    }
}

TEST(FastMasks, ReachBeyondSixteenBitDistances)
{
    // Triggers at the start of a 70000-pixel row; from 65535 on the distances
    // need more than 16 bits.
    auto image = MakeImage(70000, 2, 8, 255);
    image->GetScanLine(0)[0] = 0;
    // The trigger at column 3 reaches further right in both rows than the one at column 0. In
    // CombiMask with radius 30000, row 1 ends at column 30003 and row 0 at 30002, one less for the
    // step between the rows.
    image->GetScanLine(1)[3] = 0;
    std::mt19937 random(3);
    // 65534 and 65535 lie on either side of the limit, 65600 is past it but still ends inside the
    // row, and 200000 covers the whole image.
    for (int radius : {30000, 65534, 65535, 65600, 200000}) {
        ExpectEnlargeWhiteAsPlain(*image, radius, 0, "long row");
        ExpectCombiMaskAsPlain(*image, 8, radius, random, "long row");
    }
}

TEST(MaskHelpers, NeighbourTestAndHorizontalRun)
{
    // 3 x 2 image, pitch 4: row 0 = 255 0 255, row 1 = 255 255 128.
    unsigned char bits[8] = {255, 0, 255, 9, 255, 255, 128, 9};
    // The arguments after the pitch are column, row, width, height and the value whose opposite is
    // looked for. The two 9s in the array are alignment bytes outside the width of 3.
    EXPECT_TRUE(xImage::NearPixel(bits, 4, 0, 0, 3, 2, 255));   // left neighbour of the 0
    EXPECT_FALSE(xImage::NearPixel(bits, 4, 1, 0, 3, 2, 255));  // is the opposite itself
    EXPECT_TRUE(xImage::NearPixel(bits, 4, 1, 1, 3, 2, 255));   // below the 0
    EXPECT_FALSE(xImage::NearPixel(bits, 4, 2, 1, 3, 2, 255));  // only diagonal
    EXPECT_FALSE(xImage::NearPixel(nullptr, 4, 0, 0, 3, 2, 255));

    unsigned char row[12] = {};
    // Reaching 2 to each side of column 1 gives columns -1 to 3, cut to 0 to 3. That is 4 pixels
    // of 3 bytes, the whole 12-byte row.
    ASSERT_TRUE(xImage::SetHDirectEmpty(row, 12, 1, 0, 4, 1, 2, 3, 0xAB));
    EXPECT_EQ(std::vector<unsigned char>(row, row + 12), std::vector<unsigned char>(12, 0xAB));
    EXPECT_FALSE(xImage::SetHDirectEmpty(nullptr, 12, 1, 0, 4, 1, 2, 3, 0xAB));
    EXPECT_FALSE(xImage::SetNeighborEmpty(nullptr, 12, 1, 0, 4, 1, 2, 3, 0xAB));
}

// ---- shifts and packing ------------------------------------------------------------

TEST(Offset, ShiftsAndFillsByColourType)
{
    // Positive offsets move the content right and down, and on this grey image the uncovered
    // pixels become 255. The calls build on each other: each expected result starts from the one
    // before.
    auto gray = MakeImage(6, 2, 8, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            gray->GetScanLine(y)[x] = static_cast<unsigned char>(10 * x + y);
    ASSERT_TRUE(gray->Offset(2, 0));
    EXPECT_EQ(PixelBytes(*gray), (std::vector<unsigned char>{255, 255, 0, 10, 20, 30, 255, 255, 1, 11, 21, 31}));
    // Row 1 now holds the earlier row 0 moved 3 to the left: {255, 255, 0, 10, 20, 30} becomes
    // {10, 20, 30, 255, 255, 255}. The earlier row 1 has left the image at the bottom.
    ASSERT_TRUE(gray->Offset(-3, 1));
    EXPECT_EQ(PixelBytes(*gray), (std::vector<unsigned char>{255, 255, 255, 255, 255, 255, 10, 20, 30, 255, 255, 255}));
    // A shift larger than the image in both directions leaves nothing of the content and still
    // succeeds.
    ASSERT_TRUE(gray->Offset(100, -100));
    EXPECT_EQ(PixelBytes(*gray), std::vector<unsigned char>(12, 255));

    auto page = MakeImage(2, 3, 24, 0);
    for (int y = 0; y < 3; ++y)
        SetPixel(*page, 1, y, {static_cast<unsigned char>(y + 1), 7, 7});
    // Moves the rows up by one: row 0 takes the 2 from row 1, row 1 takes the 3 from row 2, and
    // row 2 is uncovered.
    ASSERT_TRUE(page->Offset(0, -1));
    EXPECT_EQ(At(*page, 1, 0, 0), 2);
    EXPECT_EQ(At(*page, 1, 1, 0), 3);
    EXPECT_EQ(PixelBytes(*page).size(), 18u);
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(page->GetScanLine(2)[b], 0) << "uncovered colour rows are 0";

    auto oneBit = MakeImage(8, 2, 1, 0);
    EXPECT_FALSE(oneBit->Offset(1, 0));
}

// The second argument is the bytes taken per row and the third the number of rows; 0 means the
// full packed row or all rows. 1012 bits need 127 bytes, so ten rows give 1270, and the old
// content of the vector is replaced.
TEST(ExtractValidBytes, PacksRowsWithoutAlignment)
{
    auto mono = MakeImage(1012, 10, 1, 0);
    for (int y = 0; y < 10; ++y)
        for (int i = 0; i < 127; ++i)
            mono->GetScanLine(y)[i] = static_cast<unsigned char>(y * 13 + i);
    std::vector<unsigned char> out{1, 2, 3};
    ASSERT_TRUE(mono->ExtractValidBytes(out, 0, 0));
    ASSERT_EQ(out.size(), 1270u);
    for (int y = 0; y < 10; ++y)
        for (int i = 0; i < 127; ++i)
            ASSERT_EQ(out[y * 127 + i], static_cast<unsigned char>(y * 13 + i));

    // 128 is the full pitch, so the alignment byte is included here: 128 x 3 = 384.
    ASSERT_TRUE(mono->ExtractValidBytes(out, 128, 3));
    EXPECT_EQ(out.size(), 384u);
    ASSERT_TRUE(mono->ExtractValidBytes(out, 0, 11));
    EXPECT_EQ(out.size(), 1270u) << "more rows than the image has means all rows";
    EXPECT_FALSE(mono->ExtractValidBytes(out, 129, 0)) << "a row longer than the pitch is refused";
    // A refused call leaves the vector as the previous call filled it.
    EXPECT_EQ(out.size(), 1270u);
    xImage empty;
    EXPECT_FALSE(empty.ExtractValidBytes(out, 0, 0));
}
