// The option table of JobInfo::Initialize: ranges, defaults, conversions, the
// unsigned range test, missing options and choice numbers.

#include "Job/JobInfo.h"
#include "LogCapture.h"
#include "TestPpd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks how Initialize turns the codes of PPD options into job values. A table gives keyword,
// highest code, offset, default and getter for each option, and a helper makes a PPD with one such
// option, initialises a job, selects a page of the right side and reads the value, so one test can
// probe the limits of the whole table. Other tests cover the defaults, options given with the job
// and the reading of numbers from code text. The last ones capture the log and compare the debug
// lines of JobInfo.cpp.
struct RangedOption {
    const char* keyword;
    // Highest code taken; the lowest is 0. For Rbn, 23 is taken and 24 refused.
    int maxCode;
    int offset;        // member = code - offset
    int defaultValue;  // member when the code is refused
    bool backSide;     // read on the back page of a duplex job
    std::function<int(const JobInfo&)> get;
};

const std::vector<RangedOption>& RangedOptions()
{
    // Built on the first call and kept for later ones. With an offset, codes 0 to 60 stand for -30
    // to 30 and codes 0 to 200 for -100 to 100. PrintAreaB is not marked as a back-side option
    // because it has a getter of its own, which is read on page 1 here.
    static const std::vector<RangedOption> options = {
        {"DualSidePrinting", 1, 0, 0, false, [](const JobInfo& j) { return j.IsDuplex() ? 1 : 0; }},
        {"Rotation", 3, 0, 0, false, [](const JobInfo& j) { return j.Rotate(); }},
        {"Rbn", 23, 0, 4, false, [](const JobInfo& j) { return static_cast<int>(j.Ribbon()); }},
        {"CMS", 1, 0, 1, false, [](const JobInfo& j) { return j.UsedCMS() ? 1 : 0; }},
        {"Bidi", 1, 0, 0, false, [](const JobInfo& j) { return j.Bidirection() ? 1 : 0; }},
        {"MonoPrint", 1, 0, 0, false, [](const JobInfo& j) { return j.IsMonoPrint() ? 1 : 0; }},
        {"CardType", 5, 0, 0, false, [](const JobInfo& j) { return static_cast<int>(j.RWCardType()); }},
        {"CardInput", 2, 0, 0, false, [](const JobInfo& j) { return static_cast<int>(j.RWCardInput()); }},
        {"CardOutput", 1, 0, 0, false, [](const JobInfo& j) { return static_cast<int>(j.RWCardOutput()); }},
        {"PrintTemp", 20, 0, 10, false, [](const JobInfo& j) { return j.RWPrtTemp(); }},
        {"Speed", 20, 0, 10, false, [](const JobInfo& j) { return j.RWSpeed(); }},
        {"ErasingTemp", 20, 0, 10, false, [](const JobInfo& j) { return j.RWEraseTemp(); }},
        {"Halftone", 2, 0, 0, false, [](const JobInfo& j) { return j.Halftone(); }},
        {"Erase", 5, 0, 0, false, [](const JobInfo& j) { return static_cast<int>(j.RWErasing()); }},
        {"EraseBack", 6, 0, 0, true, [](const JobInfo& j) { return static_cast<int>(j.RWErasing()); }},
        {"PrintArea", 2, 0, 0, false, [](const JobInfo& j) { return j.RWBrimoPrintArea(); }},
        {"PrintAreaB", 2, 0, 0, false, [](const JobInfo& j) { return j.RWBrimoPrintAreaB(); }},
        {"MarginOfNonErasable", 30, 0, 2, false, [](const JobInfo& j) { return j.RWBrimoMarginOfNonErasable(); }},
        {"MarginOfNonErasableB", 30, 0, 2, true, [](const JobInfo& j) { return j.RWBrimoMarginOfNonErasable(); }},
        {"MarginOfErasable", 30, 0, 2, false, [](const JobInfo& j) { return j.RWBrimoMarginOfErasable(); }},
        {"MarginOfErasableB", 30, 0, 2, true, [](const JobInfo& j) { return j.RWBrimoMarginOfErasable(); }},
        {"HorOffsetOfErasable", 60, 30, 0, false, [](const JobInfo& j) { return j.RWBrimoHorOffsetOfErasable(); }},
        {"HorOffsetOfErasableB", 60, 30, 0, true, [](const JobInfo& j) { return j.RWBrimoHorOffsetOfErasable(); }},
        {"VerOffsetOfErasable", 60, 30, 0, false, [](const JobInfo& j) { return j.RWBrimoVerOffsetOfErasable(); }},
        {"VerOffsetOfErasableB", 60, 30, 0, true, [](const JobInfo& j) { return j.RWBrimoVerOffsetOfErasable(); }},
        {"BrightnessF", 200, 100, 0, false, [](const JobInfo& j) { return j.BrightnessValue(); }},
        {"ContrastF", 200, 100, 0, false, [](const JobInfo& j) { return j.ContrastValue(); }},
        {"SaturateF", 200, 100, 0, false, [](const JobInfo& j) { return j.SaturateValue(); }},
        {"BrightnessB", 200, 100, 0, true, [](const JobInfo& j) { return j.BrightnessValue(); }},
        {"ContrastB", 200, 100, 0, true, [](const JobInfo& j) { return j.ContrastValue(); }},
        {"SaturateB", 200, 100, 0, true, [](const JobInfo& j) { return j.SaturateValue(); }},
    };
    return options;
}

// Initialises a job from a PPD that holds only this option (plus duplex for a back-side option).
int ValueFor(const RangedOption& option, const std::string& code)
{
    TestPpd ppd(PRINTER_VELTO);
    // Without duplex, page 2 would count as a front and the getter would return the front value,
    // which this PPD leaves at its default.
    if (option.backSide) {
        ppd.Code("DualSidePrinting", "1");
    }
    ppd.Code(option.keyword, code);
    ppd_file_t* file = ppd.Open();
    // ASSERT_NE cannot stand here, since it returns without a value and this function returns int.
    EXPECT_NE(file, nullptr);
    JobInfo job;
    job.Initialize(file, "1");
    job.SetPage(option.backSide ? 2 : 1);
    return option.get(job);
}

}  // namespace

// Probes both ends of each range and the first code past it. For Rbn, 23 gives 23 and 24 gives the
// default 4; for BrightnessF, 200 gives 100 and 201 gives 0, not 101. The number 4294967297 is
// 2^32 + 1, so cut to 32 bits it would be 1, a code that each row takes.
TEST(JobInfoOptions, EveryOptionKeepsItsExactRangeAndConversion)
{
    for (const RangedOption& option : RangedOptions()) {
        SCOPED_TRACE(option.keyword);
        const int max = option.maxCode;
        EXPECT_EQ(ValueFor(option, "0"), -option.offset);
        EXPECT_EQ(ValueFor(option, std::to_string(max)), max - option.offset);
        EXPECT_EQ(ValueFor(option, std::to_string(max + 1)), option.defaultValue);
        // Compared as unsigned: a negative number is out of range, not below it.
        EXPECT_EQ(ValueFor(option, "-1"), option.defaultValue);
        // The smallest int becomes 2147483648 as unsigned, far above the highest code in the
        // table.
        EXPECT_EQ(ValueFor(option, "-2147483648"), option.defaultValue);
        // Numbers beyond int stay out of range rather than wrapping into it.
        EXPECT_EQ(ValueFor(option, "4294967297"), option.defaultValue);
        // A code without digits reads as 0 and is then taken like 0.
        EXPECT_EQ(ValueFor(option, "none"), -option.offset);
    }
}

TEST(JobInfoOptions, PpdWithoutOptionsGivesTheDefaults)
{
    TestPpd ppd(PRINTER_VELTO);
    JobInfo job;
    job.Initialize(ppd.Open(), "12");
    job.SetPage(1);

    EXPECT_EQ(job.ID(), 12);
    EXPECT_TRUE(job.IsSimplex());
    EXPECT_EQ(job.Rotate(), 0);
    EXPECT_EQ(job.Ribbon(), RBN_YMCKO);
    EXPECT_TRUE(job.UsedCMS());
    EXPECT_FALSE(job.Bidirection());
    EXPECT_FALSE(job.IsMonoPrint());
    EXPECT_FALSE(job.IsNeedSplit());
    EXPECT_EQ(job.CardType(), 0);
    EXPECT_EQ(job.Halftone(), 0);
    EXPECT_EQ(job.RWPrtTemp(), 10);
    EXPECT_EQ(job.RWSpeed(), 10);
    EXPECT_EQ(job.RWEraseTemp(), 10);
    EXPECT_EQ(job.RWErasing(), RW_ERASING_BLACK);
    EXPECT_EQ(job.RWBrimoMarginOfNonErasable(), 2);
    EXPECT_EQ(job.RWBrimoMarginOfErasable(), 2);
    EXPECT_EQ(job.RWBrimoHorOffsetOfErasable(), 0);
    EXPECT_EQ(job.RWBrimoVerOffsetOfErasable(), 0);
    // A value of 0 means no adjustment, so the three flags stay false.
    EXPECT_FALSE(job.NeedSetBrightness());
    EXPECT_FALSE(job.NeedSetContrast());
    EXPECT_FALSE(job.NeedSetSaturate());
    EXPECT_FALSE(job.HasPageHeader());
}

TEST(JobInfoOptions, JobOptionOverridesThePpdDefault)
{
    TestPpd ppd(PRINTER_VELTO);
    // Choices are found by name, and the value comes from the code: the job asks for K, whose code
    // is 10, and for Plus50, whose code 150 gives 150 - 100 = 50. The PPD defaults YMCKO and Zero
    // must lose.
    ppd.Option("Rbn", {{"YMCKO", "4"}, {"K", "10"}}, "YMCKO");
    ppd.Option("BrightnessF", {{"Zero", "100"}, {"Plus50", "150"}}, "Zero");
    JobInfo job;
    job.Initialize(ppd.Open("Rbn=K BrightnessF=Plus50"), "1");
    job.SetPage(1);
    EXPECT_EQ(job.Ribbon(), RBN_K);
    EXPECT_EQ(job.BrightnessValue(), 50);
    EXPECT_TRUE(job.NeedSetBrightness());
}

TEST(JobInfoOptions, ChoiceNumberIsTheDecimalValueOfTheCodeText)
{
    // Reading skips leading blanks, takes a sign and stops at the first character that is not a
    // digit, so 0x10 gives 0. The number comes back without a range test, which is why -3 survives
    // here; Initialize applies the range.
    const struct {
        const char* code;
        int number;
    } cases[] = {{"17", 17}, {"  12abc", 12}, {"+7", 7}, {"-3", -3}, {"abc", 0}, {"", 0}, {"0x10", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TestPpd ppd;
        ppd.Code("Rbn", c.code);
        EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", ppd.Open()), c.number);
    }
}

TEST(JobInfoOptions, ChoiceNumberIsMinusOneWithoutOptionOrDefaultChoice)
{
    TestPpd ppd;
    ppd.Option("Rbn", {{"YMCKO", "4"}}, "NoSuchChoice");
    ppd_file_t* file = ppd.Open();
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", file), -1);
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rotation", file), -1);
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", nullptr), -1);

    // The -1 is refused by the same unsigned range test as a bad code, so the ribbon falls back to
    // its default.
    JobInfo job;
    job.Initialize(file, "1");
    EXPECT_EQ(job.Ribbon(), RBN_YMCKO);
}

namespace {

class JobInfoLog : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is compared with a log
    // that was never started.
    void SetUp() override { ASSERT_TRUE(m_log.Started()); }

    // The messages of the debug lines written from JobInfo.cpp, in order.
    std::vector<std::string> JobInfoMessages()
    {
        // A wanted line holds the level, then the message, then the source file, and ends in a
        // carriage return. std::getline removes the newline but leaves that return as the last
        // character; lines without it, or from other files, are passed over.
        std::istringstream log(m_log.Text());
        std::vector<std::string> messages;
        std::string line;
        const std::string level = " LOG_DEBUG ";
        while (std::getline(log, line)) {
            size_t start = line.find(level);
            // Searched from the end, so a message that holds this text itself is not cut short.
            size_t end = line.rfind(" JobInfo.cpp:");
            if (start != std::string::npos && end != std::string::npos && !line.empty() && line.back() == '\r') {
                start += level.size();
                messages.push_back(line.substr(start, end - start));
            }
        }
        return messages;
    }

    testsupport::LogCapture m_log;
};

}  // namespace

TEST_F(JobInfoLog, EmptyPpdOfAnUnknownModelLogsEveryStep)
{
    // Number 42 belongs to no model: the log must show the raw 42 next to printer 1, the Velto.
    TestPpd ppd(42);
    ppd_file_t* file = ppd.Open();
    JobInfo job;
    job.Initialize(file, "77");

    char entry[128];
    // The line holds the address of the PPD, which can differ from run to run, so it is built
    // here; %p requires a void pointer.
    std::snprintf(entry, sizeof entry, "jobinfo Initialize in, ppd: %p, jobId: 77", static_cast<void*>(file));
    // The vectors are compared whole, so a line that is added, dropped or moved fails the test. An
    // idx of -1 means that the option is absent. The two resolution lines show 42, the model
    // number, instead of an option's code. Back-side lines are written for a simplex job too.
    const std::vector<std::string> expected = {
        entry,
        "Job id is:77",
        "DualSidePrinting idx:-1, duplex:0",
        "Rotation idx:-1, rotate:0",
        "Printer idx:42, printer:1",
        "dpiModeColor :1, dpiModeMono: 1",
        "ResolutionColor idx:42, HWResColor[0]:300, HWResColor[1]:300",
        "ResolutionMono idx:42, HWResMono[0]:300, HWResMono[1]:300",
        "rbnType idx:-1, rbnType:4",
        "split :0,",
        "cardType :0",
        "CMS idx:-1, cms:1",
        "Bidirection idx:-1, bidi:0",
        "Monochrome Print idx:-1, MonoPrint:0",
        "Card Type idx:-1, rwCardType:0",
        "Card Input idx:-1, rwCardInput:0",
        "Card Output idx:-1, rwCardOutput:0",
        "Printing Temperature idx:-1, rwPtrTemp:10",
        "Speed idx:-1, rwSpeed:10",
        "Erasing Temperature idx:-1, rwEraseTemp:10",
        "RW halftone idx:-1, rwHalftone:0",
        "RW erasing front idx:-1, rwErasing:0",
        "RW erasing back idx:-1, rwErasingR:0",
        "RWBrimo PrintArea idx:-1, rwBrimoPrintArea:0",
        "RWBrimo PrintArea Back idx:-1, rwBrimoPrintAreaB:0",
        "MarginOfNonErasable front idx:-1, rwBrimoMarginOfNonErasable:2",
        "MarginOfNonErasable back idx:-1, rwBrimoMarginOfNonErasable:2",
        "MarginOfErasable front idx:-1, rwBrimoMarginOfErasable:2",
        "MarginOfErasable back idx:-1, rwBrimoMarginOfErasable:2",
        "HorOffsetOfErasable front idx:-1, rwBrimoHorOffsetOfErasable:0",
        "HorOffsetOfErasable back idx:-1, rwBrimoHorOffsetOfErasable:0",
        "VerOffsetOfErasable front idx:-1, rwBrimoVerOffsetOfErasable:0",
        "VerOffsetOfErasable back idx:-1, rwBrimoVerOffsetOfErasable:0",
        "Front Brightness idx:-1, m_brightness:0",
        "Front Contrast idx:-1, m_contrast:0",
        "Front Saturate idx:-1, m_saturate:0",
        "Back Brightness idx:-1, m_brightness:0",
        "Back Contrast idx:-1, m_contrast:0",
        "Back Saturate idx:-1, m_saturate:0",
    };
    EXPECT_EQ(JobInfoMessages(), expected);
}

TEST_F(JobInfoLog, LinesShowTheRawNumberBesideTheValueUsed)
{
    TestPpd velto(PRINTER_BRIMO);
    velto.Code("ResolutionColor", "2").Code("ResolutionMono", "3").Code("Rbn", "24");
    // Code 6 is given to both sides: EraseBack goes up to 6 and keeps it, while Erase ends at 5
    // and falls back to 0.
    velto.Code("HorOffsetOfErasableB", "0").Code("SaturateF", "201").Code("EraseBack", "6").Code("Erase", "6");
    JobInfo job;
    job.Initialize(velto.Open(), "5");
    TestPpd quessa(PRINTER_QUESSA);
    quessa.Code("ResolutionColor", "2");
    // The same job is initialised again, so the log holds the lines of both runs and the search
    // below covers them together.
    job.Initialize(quessa.Open(), "6");

    std::vector<std::string> messages = JobInfoMessages();
    auto logged = [&messages](const std::string& text) {
        for (const std::string& m : messages) {
            if (m == text) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(logged("Printer idx:7, printer:7"));
    // Colour at 300x600 is mode 2; mono at 900 has no mode of its own and shows 1, as 300x300
    // does.
    EXPECT_TRUE(logged("dpiModeColor :2, dpiModeMono: 1"));
    EXPECT_TRUE(logged("ResolutionColor idx:2, HWResColor[0]:300, HWResColor[1]:600"));
    EXPECT_TRUE(logged("ResolutionMono idx:3, HWResMono[0]:300, HWResMono[1]:900"));
    EXPECT_TRUE(logged("rbnType idx:24, rbnType:4"));
    EXPECT_TRUE(logged("RW erasing front idx:6, rwErasing:0"));
    EXPECT_TRUE(logged("RW erasing back idx:6, rwErasingR:6"));
    EXPECT_TRUE(logged("HorOffsetOfErasable back idx:0, rwBrimoHorOffsetOfErasable:-30"));
    EXPECT_TRUE(logged("Front Saturate idx:201, m_saturate:0"));
    EXPECT_TRUE(logged("dpiModeColor :0, dpiModeMono: 0"));
    // The Quessa ignores the resolution options, so idx is its model number 5 and not the code 2
    // from the PPD.
    EXPECT_TRUE(logged("ResolutionColor idx:5, HWResColor[0]:600, HWResColor[1]:600"));
    EXPECT_TRUE(logged("ResolutionMono idx:5, HWResMono[0]:600, HWResMono[1]:600"));
}
