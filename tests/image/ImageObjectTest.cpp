// The image object: lifetime of the FreeImage library, construction from raster
// rows, the canvas centring, byte swapping, copies and ICC colour transforms.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "ImageTestUtil.h"

using namespace imgtest;

TEST(ImageObject, FreeImageRunsWhileAnyImageLives)
{
    const std::string dir = TempDir();
    // The counts below are absolute, so no image from an earlier test may still be alive.
    ASSERT_EQ(xImage::LiveCount(), 0);
    {
        xImage first;
        EXPECT_EQ(xImage::LiveCount(), 1);
        {
            // A null raster gives an image without a bitmap, yet the object still counts as live.
            xImage temporary(nullptr, 0, 0, 0, 24);
            EXPECT_EQ(xImage::LiveCount(), 2);
        }
        EXPECT_EQ(xImage::LiveCount(), 1);
        ASSERT_TRUE(first.Create(5, 3, 8));
        EXPECT_TRUE(first.Save((dir + "a.bmp").c_str(), FIF_BMP, 0, 077));
    }
    // Both objects are gone here; only the saved file outlives the block, and the next image has
    // to read it.
    EXPECT_EQ(xImage::LiveCount(), 0);

    // Started again by the next image: loading works after the shut-down.
    xImage again;
    EXPECT_EQ(xImage::LiveCount(), 1);
    ASSERT_TRUE(again.Load((dir + "a.bmp").c_str(), FIF_BMP, 0));
    EXPECT_EQ(again.GetWidth(), 5u);
    EXPECT_EQ(again.GetHeight(), 3u);
    EXPECT_FALSE(again.Load(nullptr, FIF_BMP, 0));
    EXPECT_FALSE(again.Load((dir + "missing.bmp").c_str(), FIF_BMP, 0));
    EXPECT_EQ(again.GetWidth(), 5u) << "a failed load keeps the old bitmap";
}

TEST(ImageObject, RawRowsKeepTheirOrderAndBytes)
{
    // 3 pixels of 3 bytes, rows padded to 12 bytes; each byte names its row and position.
    const unsigned pitch = 12, width = 3, height = 4;
    // The filler 0xEE marks the 3 padding bytes of each row, which are left out of the comparison
    // below.
    std::vector<unsigned char> raster(pitch * height, 0xEE);
    for (unsigned r = 0; r < height; ++r) {
        for (unsigned i = 0; i < width * 3; ++i) {
            // Row 2, byte 5 holds 2 * 16 + 5 = 37. The position stays below 16, so no two pixel
            // bytes share a value and a swapped row or shifted byte shows.
            raster[r * pitch + i] = static_cast<unsigned char>(r * 16 + i);
        }
    }
    xImage page(raster.data(), pitch, width, height, 24);
    ASSERT_FALSE(page.IsEmpty());
    EXPECT_EQ(page.GetBpp(), 24u);
    EXPECT_EQ(page.GetPitch(), 12u);
    EXPECT_EQ(page.GetDataSize(), 48u);
    for (unsigned r = 0; r < height; ++r) {
        // Scan line r has to hold raster row r, with no flip in between.
        EXPECT_EQ(0, memcmp(page.GetScanLine(static_cast<int>(r)), &raster[r * pitch], width * 3)) << "row " << r;
    }
    // Consecutive scan lines lie one pitch apart in a single block, which also gives the data size
    // of 4 * 12 = 48.
    EXPECT_EQ(page.GetScanLine(1), page.GetBits() + 12);
}

TEST(ImageObject, EmptyImageAnswersZeroAndRefusesWork)
{
    // The sizes are valid, but without pixel data the constructor must leave the image empty
    // rather than make a blank 3 x 4 bitmap.
    xImage empty(nullptr, 12, 3, 4, 24);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetBits(), nullptr);
    EXPECT_EQ(empty.GetScanLine(0), nullptr);
    EXPECT_EQ(empty.GetWidth() + empty.GetHeight() + empty.GetPitch() + empty.GetBpp() + empty.GetDataSize(), 0u);
    EXPECT_FALSE(empty.CenFormat(4, 4));
    EXPECT_FALSE(empty.Rotate(180));
    EXPECT_FALSE(empty.FlipVertical());
    EXPECT_FALSE(empty.Resample(4, 4, FILTER_BOX));
    EXPECT_FALSE(empty.ToGray());
    EXPECT_FALSE(empty.Invert());
    EXPECT_FALSE(empty.ConvertRgbAndBgr());
    EXPECT_FALSE(empty.Save("/tmp/never.bmp", FIF_BMP, 0, -1));
    EXPECT_FALSE(empty.OrderDitherByte(0));
    EXPECT_FALSE(empty.Dither(0));
    EXPECT_FALSE(empty.Thresdhold(55));
    EXPECT_FALSE(empty.Thresdhold8Bits(55));
    EXPECT_FALSE(empty.Offset(1, 1));
    EXPECT_FALSE(empty.EnlargeWhite(1, 255));
    EXPECT_FALSE(empty.GaussianBlur(1));
    EXPECT_FALSE(empty.UnsharpMask(1, 1, 0));
    const tagXRECT rect = empty.GetValidRect(true);
    // The OR of the four sides is 0 only if each of them is 0.
    EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0);
    // Rows are rounded up to whole groups of 4 bytes: 1012 bits need 127 bytes and take 128; 3
    // pixels of 24 bits need 9 and take 12.
    EXPECT_EQ(xImage::BytePerLine(1012, 1), 128u);
    EXPECT_EQ(xImage::BytePerLine(3, 24), 12u);
}

// Each pixel of a 24-bit source carries its column (bytes 0 and 1) and row (byte 2).
static std::unique_ptr<xImage> CoordinateImage(unsigned width, unsigned height)
{
    auto image = MakeImage(width, height, 24, 0);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Column 1000 is stored as 232 and 3, since 3 * 256 + 232 = 1000. The row has a single
            // byte, so rows are distinct only up to a height of 256. A white pixel would mean
            // column 65535, so it can't be mistaken for a source pixel in these tests.
            SetPixel(*image, static_cast<int>(x), static_cast<int>(y),
                     {static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>(x >> 8),
                      static_cast<unsigned char>(y)});
        }
    }
    return image;
}

TEST(ImageObject, CenFormatMapsColumnsAndRowsOntoAWhiteCanvas)
{
    struct Case {
        unsigned oldW, oldH;
        int newW, newH;
        int firstNewCol, firstOldCol, cols;  // new columns firstNewCol.. take old firstOldCol..
        int firstNewRow, firstOldRow, rows;
    };
    // Half of the size difference, rounded down, goes to the left or top and the rest to the other
    // side. Going from 7 rows to 4 leaves a surplus of 3: one row is cut above and two below.
    // Going from 3 rows to 8 adds 5: two above and three below.
    const Case cases[] = {
        {1016, 3, 1024, 3, 4, 0, 1016, 0, 0, 3},  // narrower: padded 4 left, 4 right
        {1030, 3, 1024, 3, 0, 3, 1024, 0, 0, 3},  // wider: cropped 3 left, 3 right
        {1017, 3, 1016, 3, 0, 0, 1016, 0, 0, 3},  // odd surplus: the last column goes
        {6, 7, 6, 4, 0, 0, 6, 0, 1, 4},           // taller: rows 1..4 stay
        {6, 3, 6, 8, 0, 0, 6, 2, 0, 3},           // shorter: 2 white rows above, 3 below
    };
    for (const Case& c : cases) {
        auto image = CoordinateImage(c.oldW, c.oldH);
        ASSERT_TRUE(image->CenFormat(c.newW, c.newH));
        ASSERT_EQ(image->GetWidth(), static_cast<unsigned>(c.newW));
        ASSERT_EQ(image->GetHeight(), static_cast<unsigned>(c.newH));
        for (int y = 0; y < c.newH; ++y) {
            for (int x = 0; x < c.newW; ++x) {
                // True where the new canvas is covered by the old image; everything else has to be
                // white in all three channels.
                const bool inside = x >= c.firstNewCol && x < c.firstNewCol + c.cols && y >= c.firstNewRow &&
                                    y < c.firstNewRow + c.rows;
                const unsigned char* p = Pixel(*image, x, y);
                if (!inside) {
                    ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << c.oldW << " col " << x << " row " << y;
                    continue;
                }
                // Undoes the centring to find the source pixel. In the first case new column 4
                // comes from old column 0; in the second, new column 0 comes from old column 3.
                const int oldX = x - c.firstNewCol + c.firstOldCol;
                const int oldY = y - c.firstNewRow + c.firstOldRow;
                ASSERT_EQ(p[0] | (p[1] << 8), oldX) << c.oldW << " col " << x;
                ASSERT_EQ(p[2], oldY) << c.oldW << " row " << y;
            }
        }
    }
}

TEST(ImageObject, CenFormatRefusesOtherDepthsAndSizesThatAreNotPositive)
{
    // The first two cases have a valid size and a depth that is refused; the others have an
    // accepted depth and one side that is zero or negative. Each case therefore has a single
    // reason to fail.
    const struct {
        unsigned bpp;
        int width, height;
    } cases[] = {
        {1, 12, 4}, {32, 12, 4}, {24, 1, -1016}, {24, -656, 1}, {24, 0, 1016}, {8, 656, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bits to " + std::to_string(c.width) + "x" + std::to_string(c.height));
        auto image = MakeImage(10, 4, c.bpp, 0x5A);
        // The address is compared as well as the width, so a refusal that swapped in another
        // bitmap would be noticed.
        unsigned char* before = image->GetBits();
        EXPECT_FALSE(image->CenFormat(c.width, c.height));
        EXPECT_EQ(image->GetBits(), before);
        EXPECT_EQ(image->GetWidth(), 10u);
    }
}

TEST(ImageObject, ConvertRgbAndBgrSwapsOnlyTwentyFourBitPixels)
{
    LogCapture log;
    auto gray = MakeImage(3, 2, 8, 7);
    EXPECT_FALSE(gray->ConvertRgbAndBgr());
    // The refused call must not write the trace line either.
    EXPECT_EQ(log.Count("ConvertRgbAndBgr"), 0);

    auto page = CoordinateImage(3, 2);
    const std::vector<unsigned char> original = PixelBytes(*page);
    ASSERT_TRUE(page->ConvertRgbAndBgr());
    // Pixel (2, 1) starts as the bytes 2, 0, 1 for its column and row. Swapping the outer two
    // gives 1, 0, 2; a second swap restores the page.
    EXPECT_EQ(At(*page, 2, 1, 0), 1);
    EXPECT_EQ(At(*page, 2, 1, 1), 0);
    EXPECT_EQ(At(*page, 2, 1, 2), 2);
    ASSERT_TRUE(page->ConvertRgbAndBgr());
    EXPECT_EQ(PixelBytes(*page), original);
    EXPECT_EQ(log.Count(" LOG_DEBUG ConvertRgbAndBgr height: 2, width: 3 ximage.cpp:"), 2);
}

TEST(ImageObject, ResampleToTheCurrentSizeKeepsTheBitmap)
{
    auto image = MakeImage(20, 10, 24, 100);
    // Asking for the size the image already has must succeed and keep the very same bitmap,
    // whatever the filter.
    unsigned char* before = image->GetBits();
    EXPECT_TRUE(image->Resample(20, 10, FILTER_LANCZOS3));
    EXPECT_EQ(image->GetBits(), before);
    EXPECT_TRUE(image->Resample(10, 5, FILTER_BOX));
    EXPECT_EQ(image->GetWidth(), 10u);
    EXPECT_EQ(image->GetHeight(), 5u);
    EXPECT_EQ(At(*image, 3, 3, 1), 100);
}

TEST(ImageObject, CopyToGivesSizeAndDepthAndOptionallyPixels)
{
    auto source = CoordinateImage(7, 5);
    xImage blank, copy;
    EXPECT_FALSE(source->CopyTo(nullptr, true));
    // Without the pixels the target gets the same size and depth, with all its bytes 0.
    ASSERT_TRUE(source->CopyTo(&blank, false));
    EXPECT_EQ(blank.GetWidth(), 7u);
    EXPECT_EQ(blank.GetHeight(), 5u);
    EXPECT_EQ(blank.GetBpp(), 24u);
    EXPECT_EQ(PixelBytes(blank), std::vector<unsigned char>(7 * 5 * 3, 0));
    ASSERT_TRUE(source->CopyTo(&copy, true));
    EXPECT_EQ(PixelBytes(copy), PixelBytes(*source));

    xImage empty;
    // Copying from an empty image counts as success, although nothing is copied.
    ASSERT_TRUE(empty.CopyTo(&copy, true));
    EXPECT_EQ(copy.GetWidth(), 7u) << "an empty source leaves the target as it was";
}

TEST(ImageObject, ToGrayRotateAndFlipFollowFreeImage)
{
    auto page = CoordinateImage(4, 3);
    ASSERT_TRUE(page->FlipVertical());
    // Byte 2 carries the row number, so after the flip of 3 rows the first row shows 2.
    EXPECT_EQ(At(*page, 1, 0, 2), 2);
    ASSERT_TRUE(page->Rotate(-90));
    // A quarter turn exchanges the sides, 4 x 3 to 3 x 4.
    EXPECT_EQ(page->GetWidth(), 3u);
    EXPECT_EQ(page->GetHeight(), 4u);
    ASSERT_TRUE(page->ToGray());
    EXPECT_EQ(page->GetBpp(), 8u);
    // Grey conversion leaves 8 bits per pixel, and this call has to bring the depth back to 24.
    EXPECT_TRUE(page->To24Bits());
    EXPECT_EQ(page->GetBpp(), 24u);
}

// ---- colour transforms ----------------------------------------------------------

namespace {

// An RGB profile with sRGB's primaries and a different gamma per channel, so
// that grey input comes out with distinct red, green and blue bytes.
std::string SaveUnequalGammaProfile(const std::string& path)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // The order is red, green, blue, so red is linear and blue has the steepest curve.
    cmsToneCurve* curves[3] = {cmsBuildGamma(nullptr, 1.0), cmsBuildGamma(nullptr, 2.2), cmsBuildGamma(nullptr, 3.0)};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    for (cmsToneCurve* curve : curves) {
        // Closing the profile does not release the curves passed to it, so they are freed one by
        // one.
        cmsFreeToneCurve(curve);
    }
    return path;
}

std::string SaveProfile(cmsHPROFILE profile, const std::string& path)
{
    // Takes over the handle and closes it after writing, so a caller can pass a newly created
    // profile directly and must not use it afterwards.
    cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    return path;
}

}  // namespace

class ColorTransformTest : public ::testing::Test {
protected:
    // Each test gets its own profile files and a fresh grey page, so a test may overwrite a
    // profile or convert the page without affecting the others.
    void SetUp() override
    {
        dir = TempDir();
        srgb = SaveProfile(cmsCreate_sRGBProfile(), dir + "sRGB.icc");
        unequal = SaveUnequalGammaProfile(dir + "cms.icc");
        // A Lab profile opens normally but can't serve as the RGB output of the page, which lets a
        // test reach the failure of cmsCreateTransform instead of the failure to open a file.
        lab = SaveProfile(cmsCreateLab4Profile(nullptr), dir + "lab.icc");
        // 5 pixels a row leave one alignment byte (pitch 16).
        page = MakeImage(5, 3, 24, 128);
        for (unsigned y = 0; y < 3; ++y) {
            // The 5 pixels fill bytes 0 to 14, so byte 15 is padding. The marker shows whether a
            // transform writes to it.
            page->GetScanLine(static_cast<int>(y))[15] = 0xAA;
        }
    }
    std::string dir, srgb, unequal, lab;
    std::unique_ptr<xImage> page;
};

TEST_F(ColorTransformTest, ConvertsBlueGreenRedPixelsBetweenProfiles)
{
    unsigned char* bits = page->GetBits();
    ASSERT_TRUE(page->ColorTransform(srgb.c_str(), unequal.c_str()));
    // The conversion works in place: the bitmap keeps its address.
    EXPECT_EQ(page->GetBits(), bits);
    // sRGB 128 is linear 0.216; encoded again with gamma 3.0 (blue), 2.2 (green), 1.0 (red).
    EXPECT_NEAR(At(*page, 2, 1, 0), 153, 3);
    // In bytes, 255 * 0.216^(1/3) = 153, 255 * 0.216^(1/2.2) = 127 and 255 * 0.216 = 55. Reading
    // the pixels as red first would exchange 153 and 55.
    EXPECT_NEAR(At(*page, 2, 1, 1), 127, 3);
    EXPECT_NEAR(At(*page, 2, 1, 2), 55, 3);
    EXPECT_EQ(page->GetScanLine(2)[15], 0) << "alignment bytes are rewritten as 0";
}

TEST_F(ColorTransformTest, AProfileRewrittenBetweenPagesIsReadAgain)
{
    ASSERT_TRUE(page->ColorTransform(srgb.c_str(), unequal.c_str()));
    EXPECT_NEAR(At(*page, 2, 1, 0), 153, 3);
    // The same output path now holds sRGB itself: the next page keeps its values.
    SaveProfile(cmsCreate_sRGBProfile(), unequal);
    auto next = MakeImage(5, 3, 24, 128);
    // A transform remembered by path alone would give blue 153 again. Reading the file anew makes
    // this sRGB to sRGB, which keeps 128 apart from rounding.
    ASSERT_TRUE(next->ColorTransform(srgb.c_str(), unequal.c_str()));
    EXPECT_NEAR(At(*next, 2, 1, 0), 128, 1);
    EXPECT_NEAR(At(*next, 2, 1, 2), 128, 1);
}

TEST_F(ColorTransformTest, ReportsUnusableProfilesAndKeepsThePixels)
{
    LogCapture log;
    const std::string missing = dir + "missing.icc";
    const std::vector<unsigned char> before = PixelBytes(*page);

    EXPECT_FALSE(page->ColorTransform(missing.c_str(), srgb.c_str()));
    EXPECT_EQ(log.Count(" LOG_ERROR OpenProfileFromFile " + missing + " failed ximage.cpp:"), 1);
    EXPECT_FALSE(page->ColorTransform(srgb.c_str(), missing.c_str()));
    // One capture spans the whole test, so the counts add up: the missing file is reported once as
    // source and once as destination.
    EXPECT_EQ(log.Count(" LOG_ERROR OpenProfileFromFile " + missing + " failed ximage.cpp:"), 2);
    EXPECT_FALSE(page->ColorTransform(srgb.c_str(), lab.c_str()));
    EXPECT_EQ(log.Count(" LOG_ERROR cmsCreateTransform failed ximage.cpp:"), 1);
    EXPECT_EQ(PixelBytes(*page), before);

    auto gray = MakeImage(5, 3, 8, 1);
    // A depth other than 24 bits and a null path are refused before anything is logged, so the
    // total stays at two open errors and one transform error.
    EXPECT_FALSE(gray->ColorTransform(srgb.c_str(), srgb.c_str()));
    EXPECT_FALSE(page->ColorTransform(nullptr, srgb.c_str()));
    EXPECT_EQ(log.Count("LOG_ERROR"), 3) << "other refusals are silent";
}

namespace {

void PutLe(std::vector<unsigned char>& bytes, size_t at, uint32_t value, int count)
{
    // Writes the lowest byte first, as BMP headers require: 62 in 4 bytes becomes 62, 0, 0, 0. The
    // vector must already reach to at + count.
    for (int i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A 1-bit BMP header (file, info, two-colour palette) declaring width x height,
// followed by `pixelBytes` bytes of pixel data.
std::vector<unsigned char> OneBitBmp(uint32_t width, uint32_t height, size_t pixelBytes)
{
    // 62 bytes are the 14-byte file header, the 40-byte info header and two palette entries of 4
    // bytes. Everything starts at 0, so only fields with other values are written.
    std::vector<unsigned char> bytes(62 + pixelBytes, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, static_cast<uint32_t>(bytes.size()), 4);
    PutLe(bytes, 10, 62, 4);
    PutLe(bytes, 14, 40, 4);
    // Width and height are taken as given and not checked against pixelBytes, so a header can
    // promise far more pixels than the file holds.
    PutLe(bytes, 18, width, 4);
    PutLe(bytes, 22, height, 4);
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, 1, 2);
    PutLe(bytes, 46, 2, 4);
    // Entry 0 at offset 54 keeps its zeros and is black; this is entry 1.
    PutLe(bytes, 58, 0x00FFFFFF, 4);  // palette: black, white
    return bytes;
}

std::string WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller opens the path. An empty vector leaves an empty file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

// Model data files as they may be found: each broken one is refused like a
// missing file (the reader then applies its rule for a missing file), quickly
// and without touching the image it was to replace.
TEST(ImageObject, DataFilesThatAreEmptyTruncatedAbsurdOrNoImageLoadLikeMissingOnes)
{
    const std::string dir = TempDir();
    // A row of 16 one-bit pixels takes 2 bytes, padded to 4, so two rows need 8.
    const std::vector<unsigned char> good = OneBitBmp(16, 2, 8);
    // The 8193-pixel case has all its data: 1025 bytes a row, padded to 1028, times two rows. It
    // must therefore be refused for its side and not as a truncated file.
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;  // empty: no file at all
        bool exists;
    } cases[] = {
        {"missing", {}, false},
        {"empty", {}, true},
        {"truncated in the header", std::vector<unsigned char>(good.begin(), good.begin() + 30), true},
        {"not an image", {'n', 'o', 't', ' ', 'a', ' ', 'B', 'M', 'P', '\n'}, true},
        {"1 x 2^31-1 pixels in 94 bytes", OneBitBmp(1, 0x7FFFFFFF, 32), true},
        {"a side of 8193 pixels", OneBitBmp(8193, 2, 2 * 1028), true},
        {"25 million pixels", OneBitBmp(5000, 5000, 32), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "data.bmp";
        // All cases share one path, so the file of the case before has to go, or a case without a
        // file would find it.
        std::remove(path.c_str());
        if (c.exists) {
            WriteBytes(path, c.bytes);
        }
        xImage image;
        // The image starts with a bitmap of its own; its size after the refused load shows that it
        // was not replaced.
        ASSERT_TRUE(image.Create(3, 4, 8));
        EXPECT_FALSE(image.Load(path.c_str(), FIF_BMP, 0));
        EXPECT_EQ(image.GetWidth(), 3u);
        EXPECT_EQ(image.GetHeight(), 4u);
    }
    // The largest side a card may have still loads.
    xImage wide;
    // A row of 8192 pixels takes exactly 1024 bytes. This is one pixel less than the refused side,
    // so the two cases pin the limit from both sides.
    ASSERT_TRUE(wide.Load(WriteBytes(dir + "wide.bmp", OneBitBmp(8192, 2, 2 * 1024)).c_str(), FIF_BMP, 0));
    EXPECT_EQ(wide.GetWidth(), 8192u);
    EXPECT_EQ(wide.GetHeight(), 2u);
}

TEST_F(ColorTransformTest, BrokenProfilesAreRefusedWithAnErrorAndKeepThePixels)
{
    std::ifstream in(srgb, std::ios::binary);
    const std::vector<unsigned char> profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The truncated case below copies the first 200 bytes, so the profile must be longer than
    // that, both for the iterators to stay in range and for the copy to be really cut short.
    ASSERT_GT(profile.size(), 200u);
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated", std::vector<unsigned char>(profile.begin(), profile.begin() + 200)},
        {"not a profile", {'n', 'o', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'}},
    };
    const std::vector<unsigned char> before = PixelBytes(*page);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteBytes(dir + "broken.icc", c.bytes);
        // A new capture for each case lets the expected count stay at 2: one error with the broken
        // file as destination and one with it as source.
        LogCapture log;
        EXPECT_FALSE(page->ColorTransform(srgb.c_str(), path.c_str()));
        EXPECT_FALSE(page->ColorTransform(path.c_str(), srgb.c_str()));
        EXPECT_EQ(log.Count("LOG_ERROR"), 2);
        EXPECT_EQ(PixelBytes(*page), before);
    }
}
