// Page and side logic, per-side values and the black-area mask of the side.

#include "Job/JobInfo.h"
#include "TestPpd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how the page number and the duplex setting pick the side of the card, and how rotation,
// mask and the per-side values follow from it. In a duplex job odd pages are fronts and even pages
// backs; in a simplex job each page is a front. The getters answer for the page last given to
// SetPage, so a test can initialise a job once and then change the page to read the other side.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(JobInfoPage, SideCardEndAndRotationFollowPageAndDuplex)
{
    // Rotation 1 turns fronts, 2 turns backs and 3 turns both, so simplex page 4 with rotation 2
    // stays unturned although its number is even. A card ends with its back in a duplex job and
    // with each page in a simplex job.
    const struct {
        const char* duplex;
        int page;
        const char* rotation;
        int side;
        bool cardEnd;
        bool rotate;
        const char* mask;
    } cases[] = {
        {"1", 3, "0", FRONT, false, false, "kValid.bmp"},
        {"1", 4, "2", BACK, true, true, "kValidR.bmp"},
        {"1", 1, "2", FRONT, false, false, "kValid.bmp"},
        {"1", 2, "1", BACK, true, false, "kValidR.bmp"},
        {"1", 2, "3", BACK, true, true, "kValidR.bmp"},
        {"1", 1, "1", FRONT, false, true, "kValid.bmp"},
        // Every side of a simplex job is a front.
        {"0", 4, "2", FRONT, true, false, "kValid.bmp"},
        {"0", 1, "1", FRONT, true, true, "kValid.bmp"},
        {"0", 3, "3", FRONT, true, true, "kValid.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("duplex ") + c.duplex + " page " + std::to_string(c.page) + " rotation " + c.rotation);
        TestPpd ppd(PRINTER_VELTO);
        ppd.Code("DualSidePrinting", c.duplex).Code("Rotation", c.rotation);
        JobInfo job;
        job.Initialize(ppd.Open(), "1");
        job.SetPage(c.page);
        EXPECT_EQ(job.CurrentPage(), c.page);
        EXPECT_EQ(job.IsDuplex(), std::string(c.duplex) == "1");
        EXPECT_EQ(job.IsSimplex(), !job.IsDuplex());
        EXPECT_EQ(job.IsOddPage(), c.page % 2 == 1);
        EXPECT_EQ(job.IsEvenPage(), c.page % 2 == 0);
        EXPECT_EQ(job.Side(), c.side);
        EXPECT_EQ(job.IsCardEndPage(), c.cardEnd);
        EXPECT_EQ(job.NeedRotate(), c.rotate);
        EXPECT_TRUE(EndsWith(job.KValidMaskPath(), std::string("velto_driver/bin/") + c.mask));
        EXPECT_FALSE(job.IsFrontToBack());
        EXPECT_FALSE(job.IsBackToFront());
    }
}

TEST(JobInfoPage, PerSideValuesAnswerForTheSideOfThePage)
{
    TestPpd ppd(PRINTER_BRIMO);
    ppd.Code("DualSidePrinting", "1");
    ppd.Code("BrightnessF", "150").Code("BrightnessB", "20");
    ppd.Code("ContrastF", "100").Code("ContrastB", "130");
    ppd.Code("SaturateF", "0").Code("SaturateB", "200");
    ppd.Code("Erase", "2").Code("EraseBack", "6");
    ppd.Code("MarginOfNonErasable", "5").Code("MarginOfNonErasableB", "7");
    ppd.Code("MarginOfErasable", "0").Code("MarginOfErasableB", "30");
    // One step either side of the centre code 30 shows the sign: 31 gives 1 on the front, 29 gives
    // -1 on the back.
    ppd.Code("HorOffsetOfErasable", "31").Code("HorOffsetOfErasableB", "29");
    ppd.Code("VerOffsetOfErasable", "60").Code("VerOffsetOfErasableB", "0");
    JobInfo job;
    job.Initialize(ppd.Open(), "1");

    job.SetPage(1);
    EXPECT_EQ(job.BrightnessValue(), 50);
    EXPECT_EQ(job.ContrastValue(), 0);
    EXPECT_EQ(job.SaturateValue(), -100);
    EXPECT_TRUE(job.NeedSetBrightness());
    // The front's code 100 is the neutral 0, while the back's 130 gives 30, so this flag changes
    // with the side.
    EXPECT_FALSE(job.NeedSetContrast());
    EXPECT_TRUE(job.NeedSetSaturate());
    EXPECT_EQ(job.RWErasing(), RW_ERASING_ISO);
    EXPECT_EQ(job.RWBrimoMarginOfNonErasable(), 5);
    EXPECT_EQ(job.RWBrimoMarginOfErasable(), 0);
    EXPECT_EQ(job.RWBrimoHorOffsetOfErasable(), 1);
    EXPECT_EQ(job.RWBrimoVerOffsetOfErasable(), 30);

    // A change of page is enough to switch sides; Initialize has already read the values of both.
    job.SetPage(2);
    EXPECT_EQ(job.BrightnessValue(), -80);
    EXPECT_EQ(job.ContrastValue(), 30);
    EXPECT_EQ(job.SaturateValue(), 100);
    EXPECT_TRUE(job.NeedSetContrast());
    EXPECT_EQ(job.RWErasing(), RW_ERASING_CUSTOM_BACK);
    EXPECT_EQ(job.RWBrimoMarginOfNonErasable(), 7);
    EXPECT_EQ(job.RWBrimoMarginOfErasable(), 30);
    EXPECT_EQ(job.RWBrimoHorOffsetOfErasable(), -1);
    EXPECT_EQ(job.RWBrimoVerOffsetOfErasable(), -30);
}

TEST(JobInfoPage, SimplexEvenPageUsesTheFrontValues)
{
    TestPpd ppd(PRINTER_VELTO);
    // If the page number alone chose the side, page 2 would give 190 - 100 = 90 from the back; the
    // front gives 110 - 100 = 10.
    ppd.Code("BrightnessF", "110").Code("BrightnessB", "190");
    JobInfo job;
    job.Initialize(ppd.Open(), "1");
    job.SetPage(2);
    EXPECT_EQ(job.BrightnessValue(), 10);
}
