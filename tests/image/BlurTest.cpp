// Gaussian kernels, line blur, the separable blur and the unsharp mask.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "ImageTestUtil.h"

using namespace imgtest;

namespace {

// A kernel and its lookup table, owned as the blur owns them.
struct Kernel {
    explicit Kernel(float radius)
    {
        float* newTaps = nullptr;
        // The function returns the tap count and hands over a new array through the pointer; taps
        // takes ownership at once and releases it with delete[].
        length = xImage::gen_convolve_matrix(radius, &newTaps);
        taps.reset(newTaps);
        table.reset(xImage::gen_lookup_table(taps.get(), length));
    }
    int length = 0;
    std::unique_ptr<float[]> taps;
    std::unique_ptr<float[]> table;
};

}  // namespace

TEST(Kernel, WorkedKernelsFromRadiusZeroToFive)
{
    struct Case {
        float radius;
        std::vector<float> expected;  // full kernel, or {ends, middle} when the kernel is long
        int length;
    };
    // The lengths follow 2 * ceil(radius) + 1: radius 0.5 and 1.0 both give 3 taps, radius 5.0
    // gives 11.
    const Case cases[] = {
        {0.0f, {1.0f}, 1},
        {0.5f, {0.312141f, 0.375718f, 0.312141f}, 3},
        {1.0f, {0.331421f, 0.337158f, 0.331421f}, 3},
        {2.0f, {0.105064f, 0.26279f, 0.264292f, 0.26279f, 0.105064f}, 5},
        {3.0f, {0.058086f, 0.209011f}, 7},
        {5.0f, {0.029641f, 0.143302f}, 11},
    };
    for (const Case& c : cases) {
        const Kernel k(c.radius);
        const int n = k.length;
        const float* kernel = k.taps.get();
        // A fatal check, because n bounds every index into the kernel and the table below.
        ASSERT_EQ(n, c.length) << c.radius;
        ASSERT_NE(kernel, nullptr);
        // Radius 2 lists 5 values for 5 taps and is compared in full. Radius 3 lists 2 values for
        // 7 taps, so only both ends, which share one value by symmetry, and the middle are
        // compared.
        if (static_cast<int>(c.expected.size()) == n) {
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(kernel[i], c.expected[i], 6e-7) << c.radius << " tap " << i;
        } else {
            EXPECT_NEAR(kernel[0], c.expected[0], 6e-7) << c.radius;
            EXPECT_NEAR(kernel[n - 1], c.expected[0], 6e-7) << c.radius;
            EXPECT_NEAR(kernel[n / 2], c.expected[1], 6e-7) << c.radius;
        }
        // Taps that add up to 1 keep the brightness of a flat area.
        float total = 0;
        for (int i = 0; i < n; ++i)
            total += kernel[i];
        EXPECT_NEAR(total, 1.0f, 1e-6);

        const float* table = k.table.get();
        // Tap t owns 256 entries starting at t * 256, indexed by byte value. The entry must equal
        // the plain float product exactly, so no tolerance is given.
        for (int t = 0; t < n; ++t) {
            EXPECT_EQ(table[t * 256 + 0], 0.0f);
            EXPECT_EQ(table[t * 256 + 200], 200.0f * kernel[t]);
        }
    }
}

TEST(BlurLine, ShortLinesRenormaliseTheCutKernel)
{
    const Kernel k(2.0f);
    const int n = k.length;
    float* kernel = k.taps.get();
    float* table = k.table.get();
    // Two pixels, two bytes each: byte 0 is 0 then 255, byte 1 is 255 then 0.
    unsigned char source[4] = {0, 255, 255, 0};
    unsigned char target[4] = {};
    // The last two arguments are the pixel count and the bytes per pixel. Three of the five taps
    // fall outside a two-pixel line, so the sum is divided by the weight that is left, 0.264292 +
    // 0.26279 = 0.527082.
    xImage::blur_line(table, kernel, n, source, target, 2, 2);
    // Pixel 0 weighs itself by 0.264292 and its neighbour by 0.26279; pixel 1 the other way round.
    EXPECT_EQ(target[0], 127);  // 255 * 0.26279 / 0.527082 = 127.14
    EXPECT_EQ(target[2], 128);  // 255 * 0.264292 / 0.527082 = 127.86
    EXPECT_EQ(target[1], 128);
    EXPECT_EQ(target[3], 127);

    // An interior impulse spreads as the kernel; the edges renormalise.
    unsigned char line[9] = {0, 0, 0, 0, 255, 0, 0, 0, 100};
    unsigned char out[9] = {};
    xImage::blur_line(table, kernel, n, line, out, 9, 1);
    // Adding 0.5 before the cast rounds to nearest: 255 * 0.264292 = 67.39 gives 67. Pixels 2 to 6
    // have all five taps inside the line, so nothing is renormalised there.
    EXPECT_EQ(out[4], static_cast<int>(255 * kernel[2] + 0.5f));
    EXPECT_EQ(out[2], static_cast<int>(255 * kernel[0] + 0.5f));
    // Pixel 8 reaches only pixels 6, 7 and 8, so the impulse at 4 does not touch it: 100 *
    // 0.264292 / 0.632146 = 41.8, stored as 42.
    EXPECT_EQ(out[8], static_cast<int>(100 * kernel[2] / (kernel[0] + kernel[1] + kernel[2]) + 0.5f));
}

TEST(GaussianBlur, UniformImagesAndRadiusZeroStayUnchanged)
{
    for (unsigned bpp : {8u, 24u}) {
        for (float radius : {0.5f, 2.0f, 5.0f}) {
            auto image = MakeImage(23, 17, bpp, 173);
            ASSERT_TRUE(image->GaussianBlur(radius));
            // With weights that add up to 1, at the edges too, 173 has to survive everywhere. The
            // expected vector counts pixel bytes only, without row padding: 23 * 17 = 391 at 8
            // bits.
            EXPECT_EQ(PixelBytes(*image), std::vector<unsigned char>(23 * 17 * bpp / 8, 173)) << radius;
        }
        // The fixed seed repeats the same noise on every run. Unlike a flat image, noise would
        // reveal any mixing of neighbours at radius 0.
        std::mt19937 random(3);
        auto noisy = MakeImage(23, 17, bpp, 0);
        for (unsigned y = 0; y < 17; ++y)
            for (unsigned i = 0; i < 23 * bpp / 8; ++i)
                noisy->GetScanLine(static_cast<int>(y))[i] = random() & 0xFF;
        const auto before = PixelBytes(*noisy);
        ASSERT_TRUE(noisy->GaussianBlur(0.0f));
        EXPECT_EQ(PixelBytes(*noisy), before);
    }
    auto oneBit = MakeImage(8, 8, 1, 0);
    EXPECT_FALSE(oneBit->GaussianBlur(1.0f));
}

TEST(GaussianBlur, RowsThenColumnsWithTheSameKernelPerChannel)
{
    const Kernel k(2.0f);
    ASSERT_EQ(k.length, 5);
    const float* kernel = k.taps.get();
    auto image = MakeImage(15, 11, 24, 0);
    // Pixel (7, 5) lies at least 5 pixels from every edge, beyond the kernel's reach of 2, so edge
    // renormalisation plays no part.
    SetPixel(*image, 7, 5, {0, 255, 0});
    ASSERT_TRUE(image->GaussianBlur(2.0f));
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            // The row pass stores rounded bytes and the column pass works on those, so the
            // expectation rounds twice. At the centre 255 becomes 67, then 67 * 0.264292 = 17.7
            // becomes 18.
            const int afterRows = static_cast<int>(255 * kernel[dx + 2] + 0.5f);
            const int expected = static_cast<int>(afterRows * kernel[dy + 2] + 0.5f);
            EXPECT_EQ(At(*image, 7 + dx, 5 + dy, 1), expected) << dx << "," << dy;
            EXPECT_EQ(At(*image, 7 + dx, 5 + dy, 0), 0);
            EXPECT_EQ(At(*image, 7 + dx, 5 + dy, 2), 0);
        }
    }
    // Three rows below the impulse is one row past the kernel's reach.
    EXPECT_EQ(At(*image, 7, 8, 1), 0);
}

// The debug messages of the blur's own lines, in the order they were written.
static std::vector<std::string> DebugMessages(const std::string& log)
{
    std::vector<std::string> messages;
    const std::string level = " LOG_DEBUG ", source = " ximageBlur.cpp:";
    for (size_t at = log.find(level); at != std::string::npos; at = log.find(level, at + 1)) {
        const size_t start = at + level.size();
        const size_t end = log.find(source, start);
        // The source tag must come before the next line end. If it comes later it belongs to
        // another line, and this message was written by a different source file.
        if (end != std::string::npos && log.find("\r\n", start) > end) {
            messages.push_back(log.substr(start, end - start));
        }
    }
    return messages;
}

TEST(GaussianBlur, TracesEachStageAtDebugLevel)
{
    const std::vector<std::string> blur = {"After gen_convolve_matrix", "After gen_lookup_table",
                                           "After height blur_line", "After GetWidth blur_line", "After free"};
    LogCapture log;
    auto image = MakeImage(9, 7, 24, 90);
    ASSERT_TRUE(image->GaussianBlur(1.5f));
    EXPECT_EQ(DebugMessages(log.Text()), blur);

    ASSERT_TRUE(image->UnsharpMask(1.5f, 0.5f, 0));
    // The capture keeps the first blur's messages, so the list starts with them. The mask then
    // runs a blur of its own, whose five messages stand between its Before and After lines.
    std::vector<std::string> expected = blur;
    expected.insert(expected.end(), {"Before GaussianBlur"});
    expected.insert(expected.end(), blur.begin(), blur.end());
    expected.insert(expected.end(), {"After GaussianBlur"});
    EXPECT_EQ(DebugMessages(log.Text()), expected);
}

TEST(Columns, GetAndSetColumnRoundTripAndRangeCheck)
{
    auto image = MakeImage(4, 3, 24, 0);
    for (int y = 0; y < 3; ++y)
        SetPixel(*image, 2, y, {static_cast<unsigned char>(y), 5, 6});
    // Three rows of 3 bytes, top row first, so column[4] is the middle byte of row 1.
    unsigned char column[9] = {};
    ASSERT_TRUE(image->GetCol(column, 2));
    EXPECT_EQ(std::vector<unsigned char>(column, column + 9), (std::vector<unsigned char>{0, 5, 6, 1, 5, 6, 2, 5, 6}));
    column[4] = 99;
    ASSERT_TRUE(image->SetCol(column, 0));
    EXPECT_EQ(At(*image, 0, 1, 1), 99);
    // Columns run from 0 to 3, so 4 is the first one out of range.
    EXPECT_FALSE(image->GetCol(column, 4));
    EXPECT_FALSE(image->SetCol(column, 4));
    EXPECT_FALSE(image->GetCol(nullptr, 0));
}

TEST(UnsharpMask, PushesBytesAwayFromTheirBlurredValue)
{
    // A hard edge: columns 0..5 at 60, columns 6..11 at 250.
    auto make = [] {
        auto image = MakeImage(12, 6, 8, 60);
        for (int y = 0; y < 6; ++y)
            memset(image->GetScanLine(y) + 6, 250, 6);
        return image;
    };
    auto original = make();
    auto blurred = make();
    ASSERT_TRUE(blurred->GaussianBlur(2.0f));

    auto sharp = make();
    ASSERT_TRUE(sharp->UnsharpMask(2.0f, 1.0f, 5));
    int pushedUp = 0, pushedDown = 0;
    for (int x = 0; x < 12; ++x) {
        const int o = At(*original, x, 2), g = At(*blurred, x, 2), v = At(*sharp, x, 2);
        // Differences below the threshold of 5 leave the byte alone. Otherwise the byte moves by
        // amount times its difference from the blur, which for amount 1 is 2 * o - g. Column 4
        // blurs from 60 to about 80 and becomes 40; column 5 blurs to about 130, and 120 - 130 =
        // -10 is clamped to 0.
        if (std::abs(o - g) < 5) {
            EXPECT_EQ(v, o) << x;
        } else {
            EXPECT_EQ(v, std::min(std::max(2 * o - g, 0), 255)) << x;
            pushedUp += v > o;
            pushedDown += v < o;
        }
    }
    // These counts make sure that both sides of the edge really passed the threshold; otherwise
    // the loop could succeed on unchanged pixels alone.
    EXPECT_GT(pushedUp, 0);
    EXPECT_GT(pushedDown, 0);
    EXPECT_EQ(At(*sharp, 6, 0), 255) << "250 against a blur near 200 clamps to 255";

    auto unchanged = make();
    // No two bytes differ by 256, so this threshold blocks every change. The second call lets
    // every byte through, but an amount of 0 adds nothing.
    ASSERT_TRUE(unchanged->UnsharpMask(2.0f, 1.0f, 256));
    EXPECT_EQ(PixelBytes(*unchanged), PixelBytes(*original));
    ASSERT_TRUE(unchanged->UnsharpMask(2.0f, 0.0f, 0));
    EXPECT_EQ(PixelBytes(*unchanged), PixelBytes(*original));
    auto oneBit = MakeImage(8, 8, 1, 0);
    EXPECT_FALSE(oneBit->UnsharpMask(1.0f, 1.0f, 0));
}
