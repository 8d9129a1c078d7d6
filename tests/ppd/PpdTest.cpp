// The generated PPDs: model number and name, the lines that make the upstream
// filters deliver 24-bit RGB raster of a whole card, and the driver options of
// each model with choice codes that the filter accepts.

#include "Job/JobInfo.h"
#include "Job/ModelTraits.h"
#include "TestModels.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Every option the filter reads: highest accepted code and the filter's own default code.
struct OptionRange {
    int maxCode;
    int defaultCode;
};

// Keyed by PPD keyword. The tests below look up only these keywords, so a driver option missing
// from this table goes unnoticed in the PPDs. Some codes are shifted: HorOffsetOfErasable has
// default code 30, which JobInfo reports as offset 0.
const std::map<std::string, OptionRange>& DriverOptions()
{
    static const std::map<std::string, OptionRange> options = {
        {"DualSidePrinting", {1, 0}},
        {"Rotation", {3, 0}},
        {"ResolutionColor", {2, 1}},
        {"ResolutionMono", {4, 1}},
        {"Rbn", {23, 4}},
        {"CMS", {1, 1}},
        {"Bidi", {1, 0}},
        {"MonoPrint", {1, 0}},
        {"CardType", {5, 0}},
        {"CardInput", {2, 0}},
        {"CardOutput", {1, 0}},
        {"PrintTemp", {20, 10}},
        {"Speed", {20, 10}},
        {"ErasingTemp", {20, 10}},
        {"Halftone", {2, 0}},
        {"Erase", {5, 0}},
        {"EraseBack", {6, 0}},
        {"PrintArea", {2, 0}},
        {"PrintAreaB", {2, 0}},
        {"MarginOfNonErasable", {30, 2}},
        {"MarginOfNonErasableB", {30, 2}},
        {"MarginOfErasable", {30, 2}},
        {"MarginOfErasableB", {30, 2}},
        {"HorOffsetOfErasable", {60, 30}},
        {"HorOffsetOfErasableB", {60, 30}},
        {"VerOffsetOfErasable", {60, 30}},
        {"VerOffsetOfErasableB", {60, 30}},
        {"BrightnessF", {200, 100}},
        {"ContrastF", {200, 100}},
        {"SaturateF", {200, 100}},
        {"BrightnessB", {200, 100}},
        {"ContrastB", {200, 100}},
        {"SaturateB", {200, 100}},
    };
    return options;
}

using Names = std::set<std::string>;

// Union of the parts; a name that occurs in several parts is kept once. The list holds copies, so
// a caller may assign the result back to one of its arguments.
Names Join(std::initializer_list<Names> parts)
{
    Names all;
    for (const Names& part : parts) {
        all.insert(part.begin(), part.end());
    }
    return all;
}

// Option groups that OptionsOf puts together. This first one belongs to every model.
const Names kFrontImage = {"Rotation", "Bidi", "Halftone", "BrightnessF", "ContrastF"};
const Names kColour = {"DualSidePrinting", "Rbn",         "CMS",       "MonoPrint",
                       "SaturateF",        "BrightnessB", "ContrastB", "SaturateB"};
const Names kResolutions = {"ResolutionColor", "ResolutionMono"};
const Names kRewritable = {"CardType", "PrintTemp", "Speed", "ErasingTemp", "Erase"};
const Names kCardPath = {"CardInput", "CardOutput"};
const Names kBrimoArea = {
    "EraseBack",           "PrintArea",         "PrintAreaB",          "MarginOfNonErasable",  "MarginOfNonErasableB",
    "MarginOfErasable",    "MarginOfErasableB", "HorOffsetOfErasable", "HorOffsetOfErasableB", "VerOffsetOfErasable",
    "VerOffsetOfErasableB"};

// One test case: what a single PPD file must contain. ModelPpds fills it by position, so the order
// of the fields matters there.
struct ModelPpd {
    std::string file;
    std::string name;
    printer_e model;
    int dpi;
    int widthDots;
    int heightDots;
    std::string pageSize;  // the card's media name ("CR80")
    Names options;
};

// Test listings show the model, not the case's bytes.
void PrintTo(const ModelPpd& m, std::ostream* os)
{
    *os << m.name;
}

std::string Upper(std::string text)
{
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The options a model's PPD offers follow from what its row says it prints.
Names OptionsOf(const ModelTraits& traits)
{
    // Starts from the common group and adds one group for each property of the row. A
    // FAMILY_VELTORW row with a rewritable area and no RESOLUTION_FROM_OPTIONS ends up with 5 + 5
    // + 2 = 12 options.
    Names options = kFrontImage;
    if (traits.family != FAMILY_VELTORW) {
        options = Join({options, kColour});
    }
    if (traits.resolutionRule == RESOLUTION_FROM_OPTIONS) {
        options = Join({options, kResolutions});
    }
    // A width of 0 means the model has no rewritable area, so the options for erasing and for card
    // type do not apply.
    if (traits.rewritable.width > 0) {
        options = Join({options, kRewritable});
    }
    if (traits.family == FAMILY_VELTORW) {
        options = Join({options, kCardPath});
    }
    if (traits.family == FAMILY_BRIMO) {
        options = Join({options, kBrimoArea});
    }
    return options;
}

std::vector<ModelPpd> ModelPpds()
{
    std::vector<ModelPpd> ppds;
    for (const testsupport::TestModel& m : testsupport::TestModels()) {
        // The file name comes from the test model's name, while the name looked for inside the PPD
        // comes from its traits row. The card name is put in capitals because the PPD's media name
        // is compared with exact case.
        ppds.push_back({m.name + ".ppd", m.traits->name, static_cast<printer_e>(m.Number()), m.Dpi(), m.Width(),
                        m.Height(), Upper(m.traits->card.name), OptionsOf(*m.traits)});
    }
    return ppds;
}

// The PPD's default code of an option: the filter's own default, except Brimo's
// erase patterns, which default to White (1, no rewritable area) so that a job
// with the queue's defaults prints its colour.
int ExpectedDefault(const ModelPpd& model, const std::pair<const std::string, OptionRange>& option)
{
    // For a Brimo, Erase and EraseBack thus expect 1 although the table says 0; other options and
    // other families keep the table's code.
    if (FindModelTraits(model.model)->family == FAMILY_BRIMO &&
        (option.first == "Erase" || option.first == "EraseBack")) {
        return 1;
    }
    return option.second.defaultCode;
}

// Opens the PPD of one model and marks its default choices, so each test starts from the state of
// a job without options.
class ModelPpdTest : public ::testing::TestWithParam<ModelPpd> {
protected:
    void SetUp() override
    {
        m_ppd = ppdOpenFile((std::string(PPD_DIR) + "/" + GetParam().file).c_str());
        // A failure here skips the test body, but TearDown still runs, hence its null check.
        ASSERT_NE(m_ppd, nullptr) << GetParam().file;
        ppdMarkDefaults(m_ppd);
    }
    void TearDown() override
    {
        if (m_ppd != nullptr) {
            ppdClose(m_ppd);
        }
    }
    std::string DefaultCode(const char* keyword) const
    {
        // Only the defaults have been marked, so the marked choice is the default one. The
        // placeholder turns a missing option into a readable mismatch instead of a null access.
        ppd_choice_t* choice = ppdFindMarkedChoice(m_ppd, keyword);
        return choice != nullptr ? choice->code : "<none>";
    }

    ppd_file_t* m_ppd = nullptr;
};

// True only for a string made up entirely of digits. The value is stored in either case, so "12a"
// returns false and leaves 12 in it.
bool IsDecimal(const char* text, long* value)
{
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    // The three conditions reject text without a number, text after the number, and the leading
    // blanks or sign that strtol would accept, as in " 5" or "-3".
    return end != text && *end == '\0' && (text[0] >= '0' && text[0] <= '9');
}

}  // namespace

TEST_P(ModelPpdTest, ModelNumberNameAndFilter)
{
    const ModelPpd& p = GetParam();
    EXPECT_EQ(m_ppd->model_number, p.model);
    ASSERT_NE(m_ppd->modelname, nullptr);
    EXPECT_NE(std::string(m_ppd->modelname).find(p.name), std::string::npos) << m_ppd->modelname;
    ppd_attr_t* filter = ppdFindAttr(m_ppd, "cupsFilter2", nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(filter->value, "application/vnd.cups-raster application/vnd.corvale-card 0 rastertocorvcp");
    // ppdFindNextAttr continues from the last attribute found, so it has to follow the lookup
    // above. Null means there is exactly one cupsFilter2 line.
    EXPECT_EQ(ppdFindNextAttr(m_ppd, "cupsFilter2", nullptr), nullptr);
    EXPECT_EQ(ppdFindAttr(m_ppd, "cupsFilter", nullptr), nullptr);
}

TEST_P(ModelPpdTest, RasterIsChunkedRgbOfTheWholeCard)
{
    const ModelPpd& p = GetParam();
    // A null name asks for the marked size, which SetUp has set to the default.
    ppd_size_t* size = ppdPageSize(m_ppd, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->name, p.pageSize);
    // Zero margins: the printable area begins at the very edge of the card.
    EXPECT_EQ(size->left, 0);
    EXPECT_EQ(size->bottom, 0);
    // Truncating and rounding rasterisers must both arrive at the full dot count.
    EXPECT_EQ(static_cast<int>(size->width * p.dpi / 72), p.widthDots);
    EXPECT_EQ(static_cast<int>(size->length * p.dpi / 72), p.heightDots);
    EXPECT_EQ(std::lround(size->width * p.dpi / 72), p.widthDots);
    EXPECT_EQ(std::lround(size->length * p.dpi / 72), p.heightDots);

    EXPECT_TRUE(m_ppd->color_device);
    // In CUPS raster terms, colour space 1 is RGB and order 0 is chunked, with the three samples
    // of a pixel side by side. Compression 0 leaves the lines unpacked.
    EXPECT_EQ(DefaultCode("ColorModel"), "<</cupsColorSpace 1/cupsColorOrder 0/cupsCompression 0>>setpagedevice");
    std::string dpi = std::to_string(p.dpi);
    ppd_option_t* resolution = ppdFindOption(m_ppd, "Resolution");
    ASSERT_NE(resolution, nullptr);
    // With a single choice no job can ask for a raster resolution other than the model's own.
    EXPECT_EQ(resolution->num_choices, 1);
    EXPECT_EQ(std::string(resolution->defchoice), dpi + "dpi");
    // 8 bits for each of the three colours make the 24-bit pixel. The rest of the code string is
    // left open.
    EXPECT_NE(DefaultCode("Resolution").find("/HWResolution[" + dpi + " " + dpi + "]/cupsBitsPerColor 8/"),
              std::string::npos)
        << DefaultCode("Resolution");
}

TEST_P(ModelPpdTest, OffersExactlyTheModelsDriverOptions)
{
    Names found;
    for (const auto& entry : DriverOptions()) {
        if (ppdFindOption(m_ppd, entry.first.c_str()) != nullptr) {
            found.insert(entry.first);
        }
    }
    // Comparing sets reports both a missing option and one that this model should not have.
    EXPECT_EQ(found, GetParam().options);
}

TEST_P(ModelPpdTest, EveryChoiceCodeIsANumberTheFilterAccepts)
{
    for (const auto& entry : DriverOptions()) {
        ppd_option_t* option = ppdFindOption(m_ppd, entry.first.c_str());
        // An option the model does not offer is skipped; whether it should be there is decided by
        // the test above.
        if (option == nullptr) {
            continue;
        }
        SCOPED_TRACE(entry.first);
        std::set<long> codes;
        for (int i = 0; i < option->num_choices; ++i) {
            const ppd_choice_t& choice = option->choices[i];
            long value = -1;
            EXPECT_TRUE(IsDecimal(choice.code, &value)) << choice.choice << ": \"" << choice.code << "\"";
            // Only the upper limit needs a check, because IsDecimal already refuses a minus sign.
            EXPECT_LE(value, entry.second.maxCode) << choice.choice;
            // insert reports false for a code seen before: two choices with one code would be the
            // same setting to the filter.
            EXPECT_TRUE(codes.insert(value).second) << "code used twice: " << value;
            EXPECT_NE(std::string(choice.text), "") << choice.choice;
        }
        // Compared as text, so a default written "01" fails although it is a valid number.
        EXPECT_EQ(DefaultCode(entry.first.c_str()), std::to_string(ExpectedDefault(GetParam(), entry)));
    }
}

// libcups reserves the choice name "Custom" for custom option values: a job's
// "-o Erase=Custom" would never select such a choice.
TEST_P(ModelPpdTest, NoChoiceIsNamedCustom)
{
    for (int i = 0; i < m_ppd->num_groups; ++i) {
        const ppd_group_t& group = m_ppd->groups[i];
        for (int j = 0; j < group.num_options; ++j) {
            const ppd_option_t& option = group.options[j];
            for (int k = 0; k < option.num_choices; ++k) {
                // The whole name is compared without regard to case, so "CustomBack" is allowed
                // and "CUSTOM" is not.
                EXPECT_STRCASENE(option.choices[k].choice, "Custom") << option.keyword;
            }
        }
    }
}

TEST_P(ModelPpdTest, DefaultsGiveTheModelAndTheFiltersDefaults)
{
    JobInfo job;
    job.Initialize(m_ppd, "1");
    // Settings that differ between front and back are read for the page set here; page 1 reads the
    // front.
    job.SetPage(1);
    EXPECT_EQ(job.Printer(), GetParam().model);
    EXPECT_TRUE(job.IsSimplex());
    EXPECT_EQ(job.Ribbon(), RBN_YMCKO);
    EXPECT_TRUE(job.UsedCMS());
    EXPECT_EQ(job.ResColorX(), GetParam().dpi);
    EXPECT_EQ(job.ResColorY(), GetParam().dpi);
    EXPECT_EQ(job.OutputColorWidth(), GetParam().widthDots);
    EXPECT_EQ(job.OutputColorHeight(), GetParam().heightDots);
    // Brightness code 100, the default, is the neutral middle and must ask for no correction.
    EXPECT_FALSE(job.NeedSetBrightness());
    // Also holds for models whose PPD lacks this option: the filter then falls back to its own
    // default, code 30, which means no offset.
    EXPECT_EQ(job.RWBrimoHorOffsetOfErasable(), 0);
}

// Every PPD the driver file makes belongs to a row of the model table, under the
// name the row gives it: a model block without its row, or with another file
// name, would be printed as a Velto or never found by the application.
TEST(ModelPpds, EveryGeneratedPpdIsTheOneOfItsModelsRow)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(PPD_DIR)) {
        // Other files in the folder are ignored; only the .ppd extension counts.
        if (entry.path().extension() == ".ppd") {
            files.insert(entry.path().filename());
        }
    }
    std::set<std::string> rows;
    for (const testsupport::TestModel& model : testsupport::TestModels()) {
        rows.insert(model.name + ".ppd");
    }
    // Works in both directions: a PPD without a row and a row without a PPD both fail.
    EXPECT_EQ(files, rows);
    for (const std::string& file : files) {
        ppd_file_t* ppd = ppdOpenFile((std::string(PPD_DIR) + "/" + file).c_str());
        ASSERT_NE(ppd, nullptr) << file;
        const ModelTraits* row = FindModelTraits(ppd->model_number);
        // The file name alone is not enough: the model number inside must lead back to the row
        // with that name. The null test comes first because an unknown number has no row.
        EXPECT_TRUE(row != nullptr && PpdName(*row) + ".ppd" == file) << file << ": model number " << ppd->model_number;
        ppdClose(ppd);
    }
}

// The model name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Models, ModelPpdTest, ::testing::ValuesIn(ModelPpds()),
                         [](const ::testing::TestParamInfo<ModelPpd>& info) { return info.param.name; });

TEST(BrimoPpd, JobOptionsByChoiceNameReachTheSettings)
{
    ppd_file_t* ppd = ppdOpenFile(PPD_DIR "/brimo.ppd");
    ASSERT_NE(ppd, nullptr);
    // Defaults are marked first and the job's options on top of them, so an option the job does
    // not name keeps its default.
    ppdMarkDefaults(ppd);
    cups_option_t* options = nullptr;
    // The values are choice names, not codes: BrightnessF=-50 selects the choice called "-50", and
    // JobInfo must turn its code back into -50.
    int count = cupsParseOptions(
        "Rbn=K DualSidePrinting=Duplex ResolutionColor=300x600 ResolutionMono=300x1200 CMS=False Bidi=True "
        "BrightnessF=-50 SaturateB=100 EraseBack=CustomBack PrintAreaB=RW HorOffsetOfErasable=-30 "
        "MarginOfErasableB=30 PrintTemp=20",
        0, &options);
    cupsMarkOptions(ppd, count, options);
    // The choices are now marked in the PPD itself, so the parsed list can go before JobInfo reads
    // them.
    cupsFreeOptions(count, options);

    JobInfo job;
    job.Initialize(ppd, "9");
    job.SetPage(1);
    EXPECT_EQ(job.Ribbon(), RBN_K);
    EXPECT_TRUE(job.IsDuplex());
    EXPECT_EQ(job.DpiModeColor(), DPI_300X600);
    EXPECT_EQ(job.DpiModeMono(), DPI_300X1200);
    EXPECT_FALSE(job.UsedCMS());
    EXPECT_TRUE(job.Bidirection());
    EXPECT_EQ(job.BrightnessValue(), -50);
    EXPECT_EQ(job.RWBrimoHorOffsetOfErasable(), -30);
    // This accessor names the back side itself, so it gives the back's value while page 1 is set.
    EXPECT_EQ(job.RWBrimoPrintAreaB(), 2);
    EXPECT_EQ(job.RWPrtTemp(), 20);
    // From here the same accessors return the back's settings: SaturateB, EraseBack and
    // MarginOfErasableB.
    job.SetPage(2);
    EXPECT_EQ(job.SaturateValue(), 100);
    EXPECT_EQ(job.RWErasing(), RW_ERASING_CUSTOM_BACK);
    EXPECT_EQ(job.RWBrimoMarginOfErasable(), 30);
    ppdClose(ppd);
}

// The standard options reach the settings through libcups's mapping onto the
// PPD's Duplex and ColorModel; beside the driver's own options, the one that
// asks for two sides or for black only wins.
TEST(VeltoPpd, StandardOptionsDriveDuplexAndMonochrome)
{
    struct Case {
        const char* options;
        bool duplex;
        bool mono;
    };
    // Conflicting pairs are tried both ways: a request for two sides wins over Simplex and over
    // one-sided, and MonoPrint=True wins over colour just as Gray wins over MonoPrint=False.
    const Case cases[] = {
        {"", false, false},
        {"sides=two-sided-long-edge", true, false},
        {"sides=two-sided-short-edge", true, false},
        {"Duplex=DuplexNoTumble", true, false},
        {"DualSidePrinting=Duplex sides=one-sided", true, false},
        {"DualSidePrinting=Simplex sides=two-sided-long-edge", true, false},
        {"print-color-mode=monochrome", false, true},
        {"print-color-mode=color", false, false},
        {"MonoPrint=True print-color-mode=color", false, true},
        {"MonoPrint=False ColorModel=Gray", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Opened anew for each case, because marks stay in the PPD and would carry over to the
        // next one.
        ppd_file_t* ppd = ppdOpenFile(PPD_DIR "/velto.ppd");
        ASSERT_NE(ppd, nullptr);
        ppdMarkDefaults(ppd);
        cups_option_t* options = nullptr;
        // The empty string yields no options, so the first case checks the plain defaults.
        int count = cupsParseOptions(c.options, 0, &options);
        cupsMarkOptions(ppd, count, options);
        cupsFreeOptions(count, options);
        JobInfo job;
        job.Initialize(ppd, "1");
        EXPECT_EQ(job.IsDuplex(), c.duplex);
        EXPECT_EQ(job.IsMonoPrint(), c.mono);
        ppdClose(ppd);
    }
}
