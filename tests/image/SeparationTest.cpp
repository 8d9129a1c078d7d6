// The separation passes and the byte swap run in blocks of pixels; here they
// are checked against the plain per-pixel rules on random pages whose widths
// fall on, just short of and just past the block lengths.

#include <gtest/gtest.h>

#include <random>

#include "Image/BitPlane.h"
#include "ImageTestUtil.h"

using namespace imgtest;

namespace {

const unsigned kWidths[] = {1, 15, 16, 17, 33, 100};

// A page of random bytes in which about a third of the pixels are black and
// many others have every byte but one 0, or just one byte 0.
std::unique_ptr<xImage> RandomPage(unsigned width, unsigned height, unsigned bpp, std::mt19937& random)
{
    auto page = MakeImage(width, height, bpp, 0);
    const unsigned bytes = bpp / 8;
    std::uniform_int_distribution<int> byte(1, 255), pick(0, 5), position(0, static_cast<int>(bytes) - 1);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            unsigned char* pixel = Pixel(*page, static_cast<int>(x), static_cast<int>(y));
            const int kind = pick(random);
            const int odd = position(random);
            for (int b = 0; b < static_cast<int>(bytes); ++b) {
                const bool zero = kind < 2 || (kind == 2 && b != odd) || (kind == 3 && b == odd);
                pixel[b] = zero ? 0 : static_cast<unsigned char>(byte(random));
            }
        }
    }
    return page;
}

}  // namespace

TEST(FastSeparation, BlackColourAndSwapEqualThePlainRules)
{
    std::mt19937 random(13);
    for (unsigned width : kWidths) {
        for (unsigned bpp : {8u, 24u, 32u}) {
            SCOPED_TRACE("width " + std::to_string(width) + " bpp " + std::to_string(bpp));
            const unsigned height = 3, bytes = bpp / 8;
            auto page = RandomPage(width, height, bpp, random);
            auto mask = RandomPage(width, height, 8, random);
            xImage original, masked, packed;
            page->CopyTo(&original, true);
            page->CopyTo(&masked, true);
            page->CopyTo(&packed, true);

            xImage black, maskedBlack, packedBlack;
            ASSERT_TRUE(page->ExtractBlack(nullptr, &black));
            ASSERT_TRUE(masked.ExtractBlack(mask.get(), &maskedBlack));
            ASSERT_TRUE(packed.ExtractBlack(BitPlane::Where(*mask, mask->MaskSetValue()), &packedBlack));
            for (unsigned y = 0; y < height; ++y) {
                for (unsigned x = 0; x < width; ++x) {
                    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
                    bool isBlack = true;
                    for (unsigned b = 0; b < bytes; ++b) {
                        isBlack = isBlack && At(original, ix, iy, static_cast<int>(b)) == 0;
                    }
                    const bool allowed = At(*mask, ix, iy) == 0;  // a grey-ramp mask is set where 0
                    ASSERT_EQ(At(black, ix, iy), isBlack ? 255 : 0) << x << "," << y;
                    ASSERT_EQ(At(maskedBlack, ix, iy), isBlack && allowed ? 255 : 0) << x << "," << y;
                    for (unsigned b = 0; b < bytes; ++b) {
                        const int was = At(original, ix, iy, static_cast<int>(b));
                        ASSERT_EQ(At(*page, ix, iy, static_cast<int>(b)), isBlack ? 255 : was);
                        ASSERT_EQ(At(masked, ix, iy, static_cast<int>(b)), isBlack && allowed ? 255 : was);
                    }
                }
            }
            EXPECT_EQ(PixelBytes(packedBlack), PixelBytes(maskedBlack));
            EXPECT_EQ(PixelBytes(packed), PixelBytes(masked));
            if (bpp == 8) {
                continue;
            }

            xImage yellow, magenta, cyan;
            ASSERT_TRUE(original.ExtractYMC(&yellow, &magenta, &cyan));
            xImage swapped;
            original.CopyTo(&swapped, true);
            ASSERT_TRUE(swapped.ConvertRgbAndBgr());
            for (unsigned y = 0; y < height; ++y) {
                for (unsigned x = 0; x < width; ++x) {
                    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
                    ASSERT_EQ(At(yellow, ix, iy), 255 - At(original, ix, iy, 0));
                    ASSERT_EQ(At(magenta, ix, iy), 255 - At(original, ix, iy, 1));
                    ASSERT_EQ(At(cyan, ix, iy), 255 - At(original, ix, iy, 2));
                    // The swap steps 3 bytes a pixel whatever the depth: on 32 bits it
                    // walks the first width x 3 bytes of the row.
                    const unsigned char* row = original.GetScanLine(iy);
                    const unsigned char* out = swapped.GetScanLine(iy);
                    ASSERT_EQ(out[3 * x], row[3 * x + 2]);
                    ASSERT_EQ(out[3 * x + 1], row[3 * x + 1]);
                    ASSERT_EQ(out[3 * x + 2], row[3 * x]);
                }
            }
        }
    }
}
