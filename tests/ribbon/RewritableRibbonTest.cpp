/*
 * Checks how rewritable ribbons turn a page and an erase pattern file into two packed 1-bit
 * images, one to write and one to erase. Some tests run the whole path: CreatePage builds both
 * images, SendSide sends them, and the decoded panels are compared with the page. Others call the
 * pattern loading directly with small generated BMP files, so that turning, flipping, scaling and
 * offsets can be checked by row and column. In the packed data a set bit means dark in the image
 * and erased in the mask.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>

#include "RibbonHarness.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnRW2.h"
#include "TestSupport.h"

using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

template <class Base>
class Probe : public Base {
public:
    using Base::Base;
    // The this-> is needed here and below because Base is a template parameter, so inherited names
    // are not looked up without it.
    void Pack() { this->PackImages(); }
    xImage& EraseMask() { return this->m_xEraseMask; }
};

// A rendered rewritable page (first raster line first) with black card rows [first, last].
std::unique_ptr<xImage> RewritablePage(unsigned first, unsigned last, uint8_t grey = 255)
{
    // The page is 656 wide for both models although VeltoRW packs 648 columns; the painted rows
    // span the full width, so the narrower result still has solid bands.
    std::unique_ptr<xImage> page(MakePage(656, 1016, grey, grey, grey));
    PaintRows(*page, first, last, 0, 0, 0);
    return page;
}

// Counts padding bits too, so a total equals the dark pixels only when the width is a multiple of
// 8, as 648 and 656 are.
size_t CountOnes(const std::vector<unsigned char>& bytes)
{
    size_t ones = 0;
    for (unsigned char b : bytes) {
        ones += std::bitset<8>(b).count();
    }
    return ones;
}

// Whether every bit of packed rows [first, last] is `bit` (rows of rowBytes bytes, width pixels).
bool PackedRowsAre(const std::vector<unsigned char>& bytes, unsigned rowBytes, unsigned width, unsigned first,
                   unsigned last, int bit)
{
    for (unsigned row = first; row <= last; ++row) {
        for (unsigned x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 is read from byte 1 with a
            // shift of 5.
            const int value = (bytes[row * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            if (value != bit) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

TEST(RewritableRibbon, PackedImagesHaveTheAreaSizeAndDarkIsOne)
{
    struct Case {
        printer_e model;
        unsigned width;
        size_t bytes;
        cardsim::CommandKind imageCommand;
    };
    // The sizes are width / 8 * 1016 rows: 81 * 1016 = 82296 and 82 * 1016 = 83312.
    const std::vector<Case> cases = {
        {PRINTER_VELTORW, 648, 82296, cardsim::CommandKind::RWImageData},
        {PRINTER_BRIMO, 656, 83312, cardsim::CommandKind::Panel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Erase 0 is the all-black pattern, 1 the all-white one.
        for (int erase : {0, 1}) {
            const JobInfo job = MakeJob(c.model, {{"Halftone", 2}, {"Erase", erase}});
            std::unique_ptr<RbnRW> ribbon;
            if (c.model == PRINTER_VELTORW) {
                ribbon = std::make_unique<RbnRW>(job, RewritablePage(100, 199));
            } else {
                ribbon = std::make_unique<RbnRW2>(job, RewritablePage(100, 199));
            }
            ribbon->CreatePage();
            EXPECT_EQ(ribbon->ImageData().size(), c.bytes);
            EXPECT_EQ(ribbon->EraseData().size(), c.bytes);

            const SentSide sent = SendSide(c.model, *ribbon);
            EXPECT_TRUE(sent.result);
            EXPECT_EQ(sent.violations, Strings{});
            // Fixes the order, image before erase mask, and stops the test here if a panel is
            // absent, since the next lines index both.
            ASSERT_EQ(sent.panelNames(), (Strings{"WrBitMap", "ErBitMap"}));
            const cardsim::Panel& image = sent.panels()[0];
            const cardsim::Panel& eraseMask = sent.panels()[1];
            EXPECT_EQ(sent.decoded.commands[image.commandIndex].kind, c.imageCommand);
            EXPECT_EQ(image.width, static_cast<int>(c.width));
            EXPECT_EQ(image.data.size(), c.bytes);
            EXPECT_EQ(eraseMask.data.size(), c.bytes);
            // Samples the left edge, middle and right edge on both sides of each band border, so a
            // shift by one row or a lost edge column shows up.
            for (int x : {0, static_cast<int>(c.width) / 2, static_cast<int>(c.width) - 1}) {
                EXPECT_EQ(image.pixel(x, 99), 0);
                EXPECT_EQ(image.pixel(x, 100), 1);
                EXPECT_EQ(image.pixel(x, 199), 1);
                EXPECT_EQ(image.pixel(x, 200), 0);
            }
            // With the samples above, the exact total rules out stray dark pixels elsewhere: 100
            // rows of 648 give 64800.
            EXPECT_EQ(CountOnes(image.data), 100u * c.width);
            EXPECT_EQ(CountOnes(eraseMask.data), erase == 0 ? 1016u * c.width : 0u);
        }
    }
}

TEST(RewritableRibbon, HalftoneSettingSelectsTheDither)
{
    // Grey 100: all dark under the threshold (2), about 61 % dark with error diffusion (0).
    for (int halftone : {0, 2}) {
        // Row 0 is painted black as well, but one row in 1016 is about 0.1 % and disappears in the
        // 0.02 tolerance.
        RbnRW ribbon(MakeJob(PRINTER_VELTORW, {{"Halftone", halftone}}), RewritablePage(0, 0, 100));
        ribbon.CreatePage();
        const double dark = static_cast<double>(CountOnes(ribbon.ImageData())) / (648.0 * 1016.0);
        // Error diffusion keeps the mean brightness, so the dark share for grey 100 is 1 - 100 /
        // 255, about 0.608.
        EXPECT_NEAR(dark, halftone == 2 ? 1.0 : 1.0 - 100.0 / 255.0, 0.02) << halftone;
    }
}

TEST(RewritableRibbon, EraseMaskFileIsTurnedFlippedAndScaled)
{
    TempDir dir;
    // Landscape, black over the file's left half: turned, it lies in buffer rows
    // 0..126 of 254; flipped, in rows 127..253; scaled by 4, rows 508..1015.
    ASSERT_TRUE(WriteGreyBmp(dir.file("landscape.bmp"), 254, 162, 0, 0, 126, 161));
    // Upright, black over the file's 25 bottom lines (stored first): rows 916..1015 once flipped and scaled.
    ASSERT_TRUE(WriteGreyBmp(dir.file("upright.bmp"), 162, 254, 0, 0, 161, 24));
    struct Case {
        std::string file;
        unsigned firstErased, lastErased;
    };
    // The landscape file's black half covers 127 of 254 lines, so it starts at 127 * 4 = 508; the
    // upright file's 25 lines become 100 rows, starting at 1016 - 100 = 916.
    for (const Case& c : std::vector<Case>{{"landscape.bmp", 508, 1015}, {"upright.bmp", 916, 1015}}) {
        SCOPED_TRACE(c.file);
        Probe<RbnRW> ribbon(MakeJob(PRINTER_VELTORW), RewritablePage(0, 0));
        // The mask is loaded from the given path and packed without CreatePage, so the job's own
        // Erase setting does not choose the file.
        EXPECT_TRUE(ribbon.FormatEraseMask(dir.file(c.file)));
        ribbon.Pack();
        const std::vector<unsigned char>& erase = ribbon.EraseData();
        ASSERT_EQ(erase.size(), 82296u);
        EXPECT_TRUE(PackedRowsAre(erase, 81, 648, c.firstErased, c.lastErased, 1));
        // firstErased is unsigned and must stay above 0, or the subtraction would wrap to a huge
        // row number.
        EXPECT_TRUE(PackedRowsAre(erase, 81, 648, 0, c.firstErased - 1, 0));
    }
}

TEST(RewritableRibbon, PatternNamesAndTheMissingFileRules)
{
    const Strings names = {"erasing_black.bmp",    "erasing_white.bmp",  "erasing_ISO.bmp",     "erasing_AFNOR.bmp",
                           "erasing_Magnetic.bmp", "erasing_custom.bmp", "erasing_custom_r.bmp"};
    for (int value = 0; value < 7; ++value) {
        EXPECT_EQ(RbnRW::GetEraseMask(rw_erasing_e{value}), names[value]);
    }
    EXPECT_EQ(RbnRW::GetEraseMask(rw_erasing_e{9}), "");

    // Value 9 leaves the folder itself as the path. VeltoRW: an all-white mask, nothing erased.
    const JobInfo job = MakeJob(PRINTER_VELTORW);
    // Capture has to begin before FormatEraseMask, which logs the failure looked for below.
    LogCapture log;
    Probe<RbnRW> ribbon(job, RewritablePage(0, 0));
    ribbon.FormatEraseMask(job.ConfigFolder() + RbnRW::GetEraseMask(rw_erasing_e{9}));
    ribbon.Pack();
    const Strings lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Load EraseMask failed, Create: 1"), lines.end());
    EXPECT_EQ(ribbon.EraseData().size(), 82296u);
    EXPECT_EQ(CountOnes(ribbon.EraseData()), 0u);

    // Brimo: an all-black 8-bit mask of the requested size, without a message.
    xImage mask;
    // Drops what has been logged so far, because the loop below rejects any line containing "Load"
    // and the VeltoRW half produced one.
    log.Take();
    EXPECT_TRUE(RbnRW2::LoadAndFormatMask(MakeJob(PRINTER_BRIMO).ConfigFolder(), &mask, 656, 1016, 0, 0));
    for (const std::string& line : log.Take()) {
        EXPECT_EQ(line.find("Load"), std::string::npos) << line;
    }
    // The byte scan below takes one byte per pixel, so the depth must be right before it means
    // anything.
    ASSERT_EQ(mask.GetBpp(), 8u);
    EXPECT_EQ(mask.GetWidth(), 656u);
    EXPECT_EQ(mask.GetHeight(), 1016u);
    EXPECT_TRUE(
        std::all_of(mask.GetBits(), mask.GetBits() + mask.GetDataSize(), [](unsigned char v) { return v == 0; }));
    EXPECT_FALSE(RbnRW2::LoadAndFormatMask("", nullptr, 656, 1016, 0, 0));
}

TEST(RewritableRibbon, OffsetMovesThePatternAlongTheFilesOwnAxes)
{
    TempDir dir;
    // Black 10 x 10 block at file columns 10..19, rows 50..59.
    ASSERT_TRUE(WriteGreyBmp(dir.file("upright.bmp"), 164, 254, 10, 50, 19, 59));
    ASSERT_TRUE(WriteGreyBmp(dir.file("landscape.bmp"), 254, 164, 10, 50, 19, 59));
    struct Case {
        std::string file;
        int dx, dy;
        tagXRECT black;  // inclusive bounds of the black block in the formatted 656 x 1016 mask
    };
    // Worked for the upright file: rows 50..59 flip to 253 - 59 = 194 up to 203, and times 4 give
    // 776..815. A dy of 5 moves the block to file rows 55..64, which flip to 189..198 and give
    // 756..795. In the landscape file, row y becomes column 163 - y, so 50..59 give 104..113 and
    // then 416..455, while dx moves the block along the buffer rows.
    const std::vector<Case> cases = {
        // Upright: flipped (rows 194..203) and scaled by 4.
        {"upright.bmp", 0, 0, {40, 776, 79, 815}},
        {"upright.bmp", 5, 0, {60, 776, 99, 815}},
        {"upright.bmp", 0, 5, {40, 756, 79, 795}},
        // Landscape: file column x becomes buffer row x when turned, then the rows are flipped.
        {"landscape.bmp", 0, 0, {416, 936, 455, 975}},
        {"landscape.bmp", 5, 0, {416, 916, 455, 955}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.dx) + "," + std::to_string(c.dy));
        xImage mask;
        ASSERT_TRUE(RbnRW2::LoadAndFormatMask(dir.file(c.file), &mask, 656, 1016, c.dx, c.dy));
        // With false, white counts as empty, so the rectangle encloses the black block.
        const tagXRECT black = mask.GetValidRect(false);
        // Compared as vectors so that a failure prints all four bounds.
        EXPECT_EQ((std::vector<int>{black.left, black.top, black.right, black.bottom}),
                  (std::vector<int>{c.black.left, c.black.top, c.black.right, c.black.bottom}));
    }
}
