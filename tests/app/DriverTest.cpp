// The drivers as PAPPL is given them, and the turning of IPP job attributes
// into the PPD's options, in the test process.

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Job/ModelTraits.h"
#include "driver/JobOptions.h"
#include "driver/ModelCatalog.h"
#include "driver/OptionStrings.h"
#include "jobs/RasterDriver.h"
#include "driver/StateReporter.h"
#include "driver/VendorOption.h"

namespace {

// Holds one PPD open for a scope: the constructor opens it by its file name under PPD_DIR and the
// destructor closes it. get() only lends the pointer, which is null when the file could not be
// opened and is not to be used once the object is gone.
class PpdFile {
public:
    explicit PpdFile(const std::string& name) : m_ppd(ppdOpenFile((std::string(PPD_DIR) + "/" + name).c_str())) {}
    ~PpdFile()
    {
        if (m_ppd != nullptr) {
            ppdClose(m_ppd);
        }
    }
    ppd_file_t* get() const { return m_ppd; }

private:
    ppd_file_t* m_ppd;
};

// Looks an option up by its IPP name ("rbn"), not its PPD keyword ("Rbn"). The result points into
// the given vector, so it holds only while that vector lives unchanged; it is null when no option
// has the name.
const VendorOption* Named(const std::vector<VendorOption>& options, const std::string& name)
{
    auto found = std::find_if(options.begin(), options.end(), [&](const VendorOption& o) { return o.Name() == name; });
    return found != options.end() ? &*found : nullptr;
}

class DriverTest : public ::testing::Test {
protected:
    // The last argument, 1, replaces a value inherited from the environment, so the tests do not
    // depend on the shell they are started from.
    void SetUp() override { setenv("CORVALE_PPD_DIR", PPD_DIR, 1); }
};

TEST_F(DriverTest, EveryModelIsADriverWhoseCardHoldsTheModelsPageAtItsResolution)
{
    ASSERT_EQ(ModelCatalog::Drivers().size(), AllModelTraits().size());
    for (const ModelDriver& driver : ModelCatalog::Drivers()) {
        SCOPED_TRACE(driver.name);
        // Compares addresses: Find must return the entry of Drivers() itself. This also rules out
        // two drivers with one name, since Find could return only one of them.
        EXPECT_EQ(ModelCatalog::Find(driver.name), &driver);
        const int dpi = ModelCatalog::Resolution(driver);
        cups_page_header2_t header;
        // CUPS works out the pixel size from the media name and the resolution, which gives a
        // figure independent of the traits to compare them with.
        ASSERT_TRUE(cupsRasterInitPWGHeader(&header, pwgMediaForPWG(ModelCatalog::CardMediaName(driver).c_str()),
                                            "srgb_8", dpi, dpi, "one-sided", nullptr));
        // The traits give the page in dots at unitDpi. With a unitDpi of 300, a 600 dpi driver has
        // scale 2 and its pixel width is twice page.width. The division is a whole-number one, so
        // the resolution has to be a multiple of unitDpi.
        const int scale = dpi / driver.traits->unitDpi;
        EXPECT_EQ(header.cupsWidth, static_cast<unsigned>(driver.traits->page.width * scale));
        EXPECT_EQ(header.cupsHeight, static_cast<unsigned>(driver.traits->page.height * scale));
    }
    // An unknown name gives null, not some default driver.
    EXPECT_EQ(ModelCatalog::Find("corvale_nosuch"), nullptr);
}

TEST_F(DriverTest, DescriptionsFollowEachModelsPpd)
{
    struct Case {
        const char* driver;
        int dpi;
        bool twoSided;
        bool colour;
    };
    const Case cases[] = {
        {"corvale_velto", 300, true, true},
        {"corvale_veltorw", 300, false, false},
        {"corvale_quessa", 600, true, true},
        {"corvale_brimo", 300, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        pappl_pr_driver_data_t data{};
        ipp_t* attrs = nullptr;
        // Find's result is dereferenced at once, so each name in the table must be in the
        // catalogue. The attributes Describe hands back belong to the caller, who deletes them
        // below.
        ASSERT_TRUE(ModelCatalog::Describe(*ModelCatalog::Find(c.driver), &data, &attrs));
        EXPECT_EQ(data.x_resolution[0], c.dpi);
        EXPECT_EQ((data.sides_supported & PAPPL_SIDES_TWO_SIDED_LONG_EDGE) != 0, c.twoSided);
        EXPECT_EQ((data.color_supported & PAPPL_COLOR_MODE_COLOR) != 0, c.colour);
        // Monochrome is expected of the colour models too, so it has no column in the table.
        EXPECT_NE(data.color_supported & PAPPL_COLOR_MODE_MONOCHROME, 0u);
        // Every vendor attribute is described to clients.
        for (int i = 0; i < data.num_vendor; ++i) {
            const std::string name = data.vendor[i];
            // IPP_TAG_ZERO matches a value of any type, which is needed because number options and
            // keyword options are advertised with different tags.
            EXPECT_NE(ippFindAttribute(attrs, (name + "-supported").c_str(), IPP_TAG_ZERO), nullptr) << name;
            EXPECT_NE(ippFindAttribute(attrs, (name + "-default").c_str(), IPP_TAG_ZERO), nullptr) << name;
        }
        ippDelete(attrs);
    }
}

// The card is offered with margins (the default) and without; within the
// margins lies the CR80 card (54 x 85.6 mm), centred on the model's page.
TEST_F(DriverTest, TheDefaultCardHasMarginsThatFrameTheCard)
{
    struct Case {
        const char* driver;
        int leftRight;
        int bottomTop;
    };
    // Margins are in hundredths of a millimetre: half of what the page has beyond the card,
    // rounded up. For corvale_velto that is (5555 - 5400) / 2 = 77.5, so 78, and (8603 - 8560) / 2
    // = 21.5, so 22. The width left is 5555 - 2 * 78 = 5399, hence the tolerance of 1 below.
    const Case cases[] = {
        {"corvale_velto", 78, 22},    // 55.55 x 86.03 mm
        {"corvale_veltorw", 44, 22},  // 54.87 x 86.03 mm
        {"corvale_nimsa", 103, 191},  // 56.05 x 89.41 mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        pappl_pr_driver_data_t data{};
        ipp_t* attrs = nullptr;
        ASSERT_TRUE(ModelCatalog::Describe(*ModelCatalog::Find(c.driver), &data, &attrs));
        ippDelete(attrs);
        EXPECT_TRUE(data.borderless);
        EXPECT_EQ(data.left_right, c.leftRight);
        EXPECT_EQ(data.bottom_top, c.bottomTop);
        const pappl_media_col_t& media = data.media_default;
        // The default card must be the first size in the driver's media list.
        EXPECT_STREQ(media.size_name, data.media[0]);
        EXPECT_EQ(media.left_margin, c.leftRight);
        EXPECT_EQ(media.right_margin, c.leftRight);
        EXPECT_EQ(media.bottom_margin, c.bottomTop);
        EXPECT_EQ(media.top_margin, c.bottomTop);
        // The printable area is the card, at most a hundredth of a millimetre smaller.
        EXPECT_GE(media.size_width - 2 * media.left_margin, 5400 - 1);
        // A margin rounded down would fail here: 5555 - 2 * 77 = 5401, wider than the card.
        EXPECT_LE(media.size_width - 2 * media.left_margin, 5400);
        EXPECT_GE(media.size_length - 2 * media.bottom_margin, 8560 - 1);
        EXPECT_LE(media.size_length - 2 * media.bottom_margin, 8560);
    }
}

TEST_F(DriverTest, EveryPpdOptionWithoutStandardAttributeBecomesAVendorAttribute)
{
    PpdFile brimo("brimo.ppd");
    ASSERT_NE(brimo.get(), nullptr);
    const std::vector<VendorOption> options = VendorOption::FromPpd(brimo.get());
    int uiOptions = 0;
    // libcups keeps the position of this walk inside the PPD itself, so a second walk of the same
    // file within the loop would disturb it.
    for (ppd_option_t* o = ppdFirstOption(brimo.get()); o != nullptr; o = ppdNextOption(brimo.get())) {
        uiOptions += VendorOption::IsCoveredByStandardAttribute(o->keyword) ? 0 : 1;
    }
    EXPECT_EQ(static_cast<int>(options.size()), uiOptions);
    // PAPPL's driver data has a fixed array of PAPPL_MAX_VENDOR names; a PPD with more options
    // than that would not fit.
    EXPECT_LE(options.size(), static_cast<size_t>(PAPPL_MAX_VENDOR));
    for (const char* name : {"rbn", "cms", "bidi", "card-type", "print-temp", "erase-back", "print-area-b",
                             "margin-of-non-erasable", "hor-offset-of-erasable-b", "brightness-f", "saturate-b"}) {
        EXPECT_NE(Named(options, name), nullptr) << name;
    }
    // These two travel as standard job attributes instead: JobOptions sets Duplex from the sides
    // and ColorModel from the monochrome setting.
    EXPECT_EQ(Named(options, "duplex"), nullptr);
    EXPECT_EQ(Named(options, "color-model"), nullptr);
}

TEST_F(DriverTest, AttributeNamesAreThePpdKeywordsInIppSpelling)
{
    // A hyphen goes where a new word starts, and a run of capitals stays one word up to the
    // capital that begins the next. So CMS has no hyphen, while RWCardType splits before the C,
    // not between R and W.
    const std::map<std::string, std::string> names = {
        {"BrightnessF", "brightness-f"},
        {"CMS", "cms"},
        {"Rbn", "rbn"},
        {"RWCardType", "rw-card-type"},
        {"PrintAreaB", "print-area-b"},
        {"HorOffsetOfErasableB", "hor-offset-of-erasable-b"},
    };
    for (const auto& name : names) {
        EXPECT_EQ(VendorOption::AttributeName(name.first), name.second);
    }
}

TEST_F(DriverTest, ValuesSelectChoicesByKeywordOrExactNumber)
{
    PpdFile velto("velto.ppd");
    const std::vector<VendorOption> options = VendorOption::FromPpd(velto.get());
    const VendorOption* rbn = Named(options, "rbn");
    const VendorOption* contrast = Named(options, "contrast-f");
    const VendorOption* cms = Named(options, "cms");
    ASSERT_TRUE(rbn && contrast && cms);
    EXPECT_FALSE(rbn->IsInteger());
    EXPECT_TRUE(contrast->IsInteger());
    // ChoiceFor ignores case and answers in the PPD's own spelling, ready to be used as an option
    // value. An empty string means that no choice fits.
    EXPECT_EQ(rbn->ChoiceFor("ymcko"), "YMCKO");
    EXPECT_EQ(rbn->ChoiceFor("K"), "K");
    // The start of a longer choice such as ymcko is not a match.
    EXPECT_EQ(rbn->ChoiceFor("ymc"), "");
    EXPECT_EQ(contrast->ChoiceFor("-30"), "-30");
    // A number between two choices is refused, not rounded to 10; likewise 500 below is not
    // clamped to the largest choice.
    EXPECT_EQ(contrast->ChoiceFor("14"), "");
    EXPECT_EQ(contrast->ChoiceFor("500"), "");
    EXPECT_EQ(contrast->ChoiceFor("ten"), "");
    EXPECT_EQ(cms->ChoiceFor("false"), "False");
    // Defaults come in the IPP spelling, in lower case, unlike the answers of ChoiceFor.
    EXPECT_EQ(rbn->DefaultValue(), "ymcko");
    EXPECT_EQ(contrast->DefaultValue(), "0");
}

// Every option of every model reaches the pages in the PPD's words: its
// label, each keyword choice's label, the card's name.
TEST_F(DriverTest, EveryVendorOptionAndChoiceHasWords)
{
    for (const ModelDriver& driver : ModelCatalog::Drivers()) {
        SCOPED_TRACE(driver.name);
        const std::vector<VendorOption>& options = ModelCatalog::Options(driver);
        ASSERT_FALSE(options.empty());
        // Strings are looked up by attribute name, with the value after a dot: "media." and the
        // card's name here, "rbn.ymckhalf" for a choice.
        const char* card = OptionStrings::Find("media." + ModelCatalog::CardMediaName(driver));
        ASSERT_NE(card, nullptr);
        EXPECT_STREQ(card, "CR80 card, 86 \u00d7 54 mm");
        for (const VendorOption& option : options) {
            SCOPED_TRACE(option.Name());
            EXPECT_FALSE(option.Label().empty());
            // A label equal to the keyword would mean that the user is shown the PPD's internal
            // name.
            EXPECT_NE(option.Label(), option.PpdKeyword());
            EXPECT_FALSE(option.Group().empty());
            EXPECT_NE(OptionStrings::Find(option.Name()), nullptr);
            for (const std::string& value : option.Values()) {
                EXPECT_FALSE(option.LabelOf(value).empty()) << value;
                // Number values need no string of their own, but LabelOf must still give them a
                // text, such as "+10" for 10.
                if (!option.IsInteger()) {
                    EXPECT_NE(OptionStrings::Find(option.Name() + "." + value), nullptr) << value;
                }
            }
        }
    }
    PpdFile velto("velto.ppd");
    const std::vector<VendorOption> options = VendorOption::FromPpd(velto.get());
    EXPECT_EQ(Named(options, "rbn")->Label(), "Ribbon");
    EXPECT_EQ(Named(options, "rbn")->LabelOf("ymckhalf"), "YMCK half panel");
    EXPECT_EQ(Named(options, "brightness-f")->Label(), "Brightness, front");
    EXPECT_EQ(Named(options, "brightness-f")->LabelOf("10"), "+10");
    EXPECT_EQ(Named(options, "brightness-f")->Group(), "Front side image");
    EXPECT_STREQ(OptionStrings::Find("rbn.ymckhalf"), "YMCK half panel");
    EXPECT_STREQ(OptionStrings::Find("brightness-f"), "Brightness, front");
    // A name that is not one of the driver's own options, such as a standard printer attribute,
    // has no string here.
    EXPECT_EQ(OptionStrings::Find("printer-state"), nullptr);
}

// A number option advertises every value it takes (its range and its step),
// and only those values, of its syntax and one at a time, are accepted.
TEST_F(DriverTest, VendorValuesAreAcceptedOnlyAsOneValueOfTheirSyntaxAndChoices)
{
    PpdFile velto("velto.ppd");
    const std::vector<VendorOption> options = VendorOption::FromPpd(velto.get());
    ipp_t* attrs = ippNew();
    Named(options, "brightness-f")->AddPrinterAttributes(attrs);
    ipp_attribute_t* supported = ippFindAttribute(attrs, "brightness-f-supported", IPP_TAG_INTEGER);
    ASSERT_NE(supported, nullptr);
    // From -100 to 100 in steps of 10 makes 200 / 10 + 1 = 21 values. They are listed one by one
    // because an IPP range could not show the step.
    ASSERT_EQ(ippGetCount(supported), 21);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(ippGetInteger(supported, i), -100 + 10 * i);
    }
    ippDelete(attrs);

    // The request owns the attributes added to it, so it is deleted only after the loop. Several
    // share a name, which is why the table keeps each returned pointer instead of finding them by
    // name later.
    ipp_t* request = ippNew();
    auto integer = [&](const char* name, int value) {
        return ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, name, value);
    };
    auto string = [&](ipp_tag_t tag, const char* name, const char* value) {
        return ippAddString(request, IPP_TAG_JOB, tag, name, nullptr, value);
    };
    // Each value would be accepted alone; together in one attribute they must be refused.
    const int two[] = {10, 20};
    // An attribute passes only with the right tag, a single value and an exact choice. The keyword
    // "30" and the name "k" fail on their tag alone, and 15 is within the range but off the step.
    // Unlike ChoiceFor, Accepts minds the case: YMCKHALF is refused.
    const struct {
        const char* option;
        ipp_attribute_t* attr;
        bool accepted;
    } cases[] = {
        {"brightness-f", integer("brightness-f", 30), true},
        {"brightness-f", integer("brightness-f", -100), true},
        {"brightness-f", integer("brightness-f", 15), false},
        {"brightness-f", integer("brightness-f", 99999), false},
        {"brightness-f", string(IPP_TAG_KEYWORD, "brightness-f", "30"), false},
        {"brightness-f", ippAddIntegers(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "brightness-f", 2, two), false},
        {"rbn", string(IPP_TAG_KEYWORD, "rbn", "ymckhalf"), true},
        {"rbn", string(IPP_TAG_KEYWORD, "rbn", "YMCKHALF"), false},
        {"rbn", string(IPP_TAG_KEYWORD, "rbn", "no-such-ribbon"), false},
        {"rbn", string(IPP_TAG_NAME, "rbn", "k"), false},
        {"rbn", integer("rbn", 3), false},
        {"cms", string(IPP_TAG_KEYWORD, "cms", "true"), true},
        {"cms", string(IPP_TAG_TEXT, "cms", "<script>alert(1)</script>"), false},
    };
    for (const auto& c : cases) {
        char value[256];
        // The text serves only the failure message.
        ippAttributeString(c.attr, value, sizeof value);
        EXPECT_EQ(Named(options, c.option)->Accepts(c.attr), c.accepted) << c.option << "=" << value;
    }
    ippDelete(request);
}

TEST_F(DriverTest, JobValuesWinOverPrinterDefaultsAndUnfitValuesGiveWayToTheDefault)
{
    PpdFile velto("velto.ppd");
    const std::vector<VendorOption> vendor = VendorOption::FromPpd(velto.get());
    JobOptions options;
    options.SetSides("two-sided-short-edge");
    options.SetMonochrome(true);
    options.SetResolution(300, 300);
    // The job's values come first, the printer's defaults second. rbn is in both, so the job's k
    // wins; brightness-f is only in the defaults and gives 40; the job's contrast-f is no number,
    // so the default 10 is used and the refused pair is kept in Ignored().
    options.SetVendorValues(vendor, {{"rbn", "k"}, {"contrast-f", "abc"}},
                            {{"rbn", "ymcko"}, {"brightness-f", "40"}, {"contrast-f", "10"}});
    EXPECT_EQ(options.Get("Duplex"), "DuplexTumble");
    EXPECT_EQ(options.Get("ColorModel"), "Gray");
    EXPECT_EQ(options.Get("Resolution"), "300dpi");
    EXPECT_EQ(options.Get("Rbn"), "K");
    EXPECT_EQ(options.Get("BrightnessF"), "40");
    EXPECT_EQ(options.Get("ContrastF"), "10");
    EXPECT_EQ(options.Ignored(), std::vector<std::string>{"contrast-f=abc"});
    // An option named in neither map stays unset, even though the PPD offers it.
    EXPECT_EQ(options.Get("CMS"), "");

    // One-sided and colour are set explicitly as well, not left out as if they were defaults.
    JobOptions single;
    single.SetSides("one-sided");
    single.SetMonochrome(false);
    EXPECT_EQ(single.Get("Duplex"), "None");
    EXPECT_EQ(single.Get("ColorModel"), "RGB");
}

TEST_F(DriverTest, GreyAndBlackLinesBecomeRgb)
{
    cups_page_header2_t gray;
    ASSERT_TRUE(
        cupsRasterInitPWGHeader(&gray, pwgMediaForPWG("na_letter_8.5x11in"), "sgray_8", 10, 10, "one-sided", nullptr));
    // The header was made for a whole letter page; cutting it to three pixels lets the lines below
    // be written out in full.
    gray.cupsWidth = 3;
    gray.cupsBytesPerLine = 3;
    cups_page_header2_t rgb;
    ASSERT_TRUE(RasterDriver::RgbHeader(gray, &rgb));
    EXPECT_EQ(rgb.cupsBitsPerPixel, 24u);
    // Three pixels of three bytes each.
    EXPECT_EQ(rgb.cupsBytesPerLine, 9u);
    EXPECT_EQ(rgb.cupsColorSpace, CUPS_CSPACE_SRGB);
    const unsigned char grayLine[3] = {0, 128, 255};
    unsigned char out[9];
    // In the grey space 0 is black and 255 white, as in RGB, so each byte is simply repeated three
    // times.
    RasterDriver::RgbLine(gray, grayLine, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 9),
              (std::vector<unsigned char>{0, 0, 0, 128, 128, 128, 255, 255, 255}));

    // In the K space the value is the amount of black ink, so the same bytes come out inverted:
    // 128 becomes 255 - 128 = 127.
    cups_page_header2_t black = gray;
    black.cupsColorSpace = CUPS_CSPACE_K;
    RasterDriver::RgbLine(black, grayLine, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 9),
              (std::vector<unsigned char>{255, 255, 255, 127, 127, 127, 0, 0, 0}));

    black.cupsBitsPerPixel = 1;
    black.cupsBitsPerColor = 1;
    // The leftmost pixel is the highest bit: 0xA0 is 1010 0000, so the three pixels are black,
    // white, black and the other five bits are padding.
    const unsigned char bits[1] = {0xA0};  // dots at x 0 and 2
    RasterDriver::RgbLine(black, bits, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 9), (std::vector<unsigned char>{0, 0, 0, 255, 255, 255, 0, 0, 0}));

    cups_page_header2_t cmyk = gray;
    cmyk.cupsColorSpace = CUPS_CSPACE_CMYK;
    cmyk.cupsBitsPerPixel = 32;
    // False tells the caller that the page's format has no conversion to RGB.
    EXPECT_FALSE(RasterDriver::RgbHeader(cmyk, &rgb));
}

TEST_F(DriverTest, PipelineReasonsBecomePrinterStateReasons)
{
    EXPECT_EQ(StateReporter::ReasonFor("com.corvale-printer-error"), PAPPL_PREASON_OTHER);
    EXPECT_EQ(StateReporter::ReasonFor("com.corvale-not-ready-report"), PAPPL_PREASON_OFFLINE);
    // A full buffer is reported by the pipeline but sets no reason on the printer, unlike the two
    // above.
    EXPECT_EQ(StateReporter::ReasonFor("com.corvale-buffer-full-report"), PAPPL_PREASON_NONE);
    // The text holds three hexadecimal numbers; only the one after "error status" is taken. The
    // message below has a main status alone and so gives an empty string.
    EXPECT_EQ(
        StateReporter::ErrorStatusIn("The printer reports an error (error status 0x45000001, main status "
                                     "0x00000002, warning status 0x00000000); the job goes on when it is cleared"),
        "0x45000001");
    EXPECT_EQ(StateReporter::ErrorStatusIn("Waiting for the printer: not ready (main status 0x00000002)"), "");
}

}  // namespace
