// A mask or pattern file is prepared once and reused by later sides, but only
// while the file holds the same bytes: a file rewritten in place between two
// sides (as a process that runs many jobs may see) is read again, and every
// side still logs what it logged before.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnRW2.h"
#include "Ribbon/RbnYMCK.h"
#include "TestSupport.h"

using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

class RWProbe : public RbnRW {
public:
    using RbnRW::RbnRW;
    xImage& EraseMask() { return m_xEraseMask; }
};

class BlackProbe : public RbnYMCK {
public:
    using RbnYMCK::RbnYMCK;
    xImage& Black() { return m_xImageK; }
};

// Buffer rows [first, last] of the image whose pixels are not `empty` (inclusive bounds).
std::pair<int, int> InkRows(xImage& image, bool blackIsEmpty)
{
    const tagXRECT rect = image.GetValidRect(blackIsEmpty);
    return {rect.top, rect.bottom};
}

struct Loader {
    const char* name;
    unsigned width, height;  // of the file
    // Runs the loader on the file; returns the buffer rows of its result's marked part.
    std::function<std::pair<int, int>(const std::string& path)> run;
    const char* everySideLogs;  // a line each run must log, hit or not
    bool bottomLineFirst;       // the result's row order (a file's bottom line comes first in a BMP)
};

}  // namespace

TEST(DataFileReuse, AFileRewrittenBetweenSidesIsReadAgain)
{
    TempDir dir;
    const std::vector<Loader> loaders = {
        {"black-area mask", 164, 254,
         [](const std::string& path) {
             // An all-black Velto page: the black panel takes what the mask allows.
             BlackProbe ribbon(MakeJob(PRINTER_VELTO), std::unique_ptr<xImage>(MakePage(656, 1016, 0, 0, 0)));
             ribbon.ExtractK(path.c_str());
             return InkRows(ribbon.Black(), true);
         },
         "Method ExtractK in", true},
        {"erase pattern", 162, 254,
         [](const std::string& path) {
             RWProbe ribbon(MakeJob(PRINTER_VELTORW), std::unique_ptr<xImage>(MakePage(648, 1016, 255, 255, 255)));
             ribbon.FormatEraseMask(path);
             ribbon.EraseMask().ToGray();
             return InkRows(ribbon.EraseMask(), true);
         },
         "EraseMask is FIC_MINISBLACK", false},
        {"Brimo area pattern", 164, 254,
         [](const std::string& path) {
             xImage mask;
             RbnRW2::LoadAndFormatMask(path, &mask, 656, 1016, 0, 0);
             return InkRows(mask, false);
         },
         "Color type is ", false},
    };
    for (const Loader& loader : loaders) {
        SCOPED_TRACE(loader.name);
        const std::string path = dir.file("pattern.bmp");
        const unsigned w = loader.width - 1;
        // Black over the file's 25 bottom lines (stored first), then over its 25 top lines:
        // the same size, the same path.
        ASSERT_TRUE(WriteGreyBmp(path, loader.width, loader.height, 0, 0, w, 24));
        const std::pair<int, int> cardBottom(916, 1015), cardTop(0, 99);
        LogCapture log;
        EXPECT_EQ(loader.run(path), loader.bottomLineFirst ? cardTop : cardBottom);
        EXPECT_EQ(loader.run(path), loader.bottomLineFirst ? cardTop : cardBottom) << "reused";
        ASSERT_TRUE(WriteGreyBmp(path, loader.width, loader.height, 0, loader.height - 25, w, loader.height - 1));
        EXPECT_EQ(loader.run(path), loader.bottomLineFirst ? cardBottom : cardTop) << "read again";
        const Strings lines = log.Take();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(loader.everySideLogs, 0) == 0; }),
                  3);
    }
}

TEST(DataFileReuse, BrimoEraseMaskFollowsTheMargin)
{
    // Erase area ISO: the same pattern file for every side, a different margin each time.
    auto eraseData = [](int margin) {
        RbnRW2 ribbon(MakeJob(PRINTER_BRIMO, {{"Erase", 2}, {"MarginOfErasable", margin}}),
                      std::unique_ptr<xImage>(MakePage(656, 1016, 255, 255, 255)));
        ribbon.CreatePage();
        return ribbon.EraseData();
    };
    const std::vector<unsigned char> none = eraseData(0);
    const std::vector<unsigned char> wide = eraseData(3);
    EXPECT_EQ(none.size(), 83312u);
    EXPECT_NE(wide, none);
    EXPECT_EQ(eraseData(0), none);
    EXPECT_EQ(eraseData(3), wide);
}
