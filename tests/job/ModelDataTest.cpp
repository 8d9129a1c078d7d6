// The data files that the build generates into every model folder: present,
// readable by FreeImage and Little CMS, at the model's page size, with the
// documented geometry (black marks the area).

#include "Job/JobInfo.h"
#include "Job/ModelTraits.h"
#include "TestModels.h"
#include "TestPpd.h"

#include <FreeImage.h>
#include <lcms2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Checks the generated data files of each model against the sizes in its traits. The traits supply
// page, resolution and card size, and a JobInfo initialised for the model supplies the folder. The
// fixture skips the tests unless the data root is the build tree's own data folder, and otherwise
// starts FreeImage before a bitmap is loaded. Pattern loads one bitmap and turns millimetres on
// the card into dots. The tests then check that the files exist with the right size, that the
// colour profiles work together, and where the patterns are black or white.
const char* const kDataFiles[] = {"sRGB.icc",
                                  "cms.icc",
                                  "kValid.bmp",
                                  "kValidR.bmp",
                                  "erasing_black.bmp",
                                  "erasing_white.bmp",
                                  "erasing_ISO.bmp",
                                  "erasing_AFNOR.bmp",
                                  "erasing_Magnetic.bmp",
                                  "erasing_custom.bmp",
                                  "erasing_custom_r.bmp"};

// The page is in dots at dpi and the card in millimetres; Pattern needs both to place the card on
// the page.
struct ModelSize {
    printer_e model;
    unsigned width;
    unsigned height;
    unsigned dpi;
    double cardWidthMm;
    double cardHeightMm;
};

// The data files are made at each model's standard page and unit resolution.
std::vector<ModelSize> ModelSizes()
{
    std::vector<ModelSize> sizes;
    for (const testsupport::TestModel& m : testsupport::TestModels()) {
        const ModelTraits& t = *m.traits;
        sizes.push_back({static_cast<printer_e>(t.number), static_cast<unsigned>(t.page.width),
                         static_cast<unsigned>(t.page.height), static_cast<unsigned>(t.unitDpi), t.card.widthMm,
                         t.card.heightMm});
    }
    return sizes;
}

std::string FolderOf(printer_e model)
{
    TestPpd ppd(model);
    JobInfo job;
    job.Initialize(ppd.Open(), "1");
    return job.ConfigFolder();
}

// An upright pattern as a viewer shows it, sampled in millimetres from the
// card's left and top edges (the card is centred on the printable area).
class Pattern {
public:
    // A file that cannot be loaded leaves the pointer null; the public methods then report false
    // or -1, so the test fails at an expectation instead of crashing.
    Pattern(const std::string& path, const ModelSize& size) : m_size(size)
    {
        m_bitmap = FreeImage_Load(FIF_BMP, path.c_str(), 0);
    }
    // Patterns are local to the test bodies, so they are unloaded before TearDown shuts FreeImage
    // down.
    ~Pattern()
    {
        if (m_bitmap != nullptr) {
            FreeImage_Unload(m_bitmap);
        }
    }
    bool IsGreyPageSized() const
    {
        return m_bitmap != nullptr && FreeImage_GetWidth(m_bitmap) == m_size.width &&
               FreeImage_GetHeight(m_bitmap) == m_size.height && FreeImage_GetBPP(m_bitmap) == 1 &&
               FreeImage_GetColorType(m_bitmap) == FIC_MINISBLACK;
    }
    int At(double xMm, double yMm) const
    {
        if (m_bitmap == nullptr) {
            return -1;
        }
        // Half of what the card leaves free is the margin before its edge, to which the distance
        // is added. With 656 dots at 300 dpi and a card 54 mm wide, one millimetre is 11.81 dots,
        // the margin is 9.1, and 40 mm falls on dot 481.
        double perMm = m_size.dpi / 25.4;
        int x = static_cast<int>((m_size.width - m_size.cardWidthMm * perMm) / 2 + xMm * perMm);
        int row = static_cast<int>((m_size.height - m_size.cardHeightMm * perMm) / 2 + yMm * perMm);
        return Dot(x, static_cast<int>(m_size.height) - 1 - row);
    }
    // Whether every row of the printable area has this value in the column at xMm.
    bool ColumnIs(double xMm, int value) const
    {
        if (m_bitmap == nullptr) {
            return false;
        }
        double perMm = m_size.dpi / 25.4;
        int x = static_cast<int>((m_size.width - m_size.cardWidthMm * perMm) / 2 + xMm * perMm);
        // The whole column is read, so the direction of the scan lines does not matter. An x
        // outside the picture gives -1 from Dot and ends in false.
        for (unsigned y = 0; y < m_size.height; ++y) {
            if (Dot(x, static_cast<int>(y)) != value) {
                return false;
            }
        }
        return true;
    }

private:
    // The grey value of a dot of the 1-bit picture, through its palette.
    int Dot(int x, int scanLine) const
    {
        // A 1-bit pixel is an index into the palette, not a colour. In a grey palette any one
        // channel gives the value; a position outside the picture gives -1, which is neither black
        // nor white.
        BYTE index = 0;
        if (!FreeImage_GetPixelIndex(m_bitmap, x, scanLine, &index)) {
            return -1;
        }
        return FreeImage_GetPalette(m_bitmap)[index].rgbGreen;
    }

    ModelSize m_size;
    FIBITMAP* m_bitmap = nullptr;
};

class ModelData : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::error_code error;
        // Compares the folders on disk and not their spelling, so a symbolic link to the same
        // folder passes. With the error argument a missing path gives false instead of an
        // exception, and the tests are skipped.
        if (!std::filesystem::equivalent(CORVALE_DATA_ROOT, TEST_BINARY_DIR "/data", error)) {
            GTEST_SKIP() << "the data root " << CORVALE_DATA_ROOT << " is not the build tree's data folder";
        }
        FreeImage_Initialise();
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when FreeImage_Initialise was not reached; the check
        // keeps the two calls paired.
        if (!IsSkipped()) {
            FreeImage_DeInitialise();
        }
    }
};

constexpr int kBlack = 0;
constexpr int kWhite = 255;

}  // namespace

TEST_F(ModelData, EveryModelFolderHoldsEveryFileAtThePageSize)
{
    for (const ModelSize& size : ModelSizes()) {
        std::string folder = FolderOf(size.model);
        SCOPED_TRACE(folder);
        for (const char* name : kDataFiles) {
            struct stat info {};
            EXPECT_EQ(stat((folder + name).c_str(), &info), 0) << name;
            if (std::string(name).find(".bmp") != std::string::npos) {
                EXPECT_TRUE(Pattern(folder + name, size).IsGreyPageSized()) << name;
            }
        }
    }
}

TEST_F(ModelData, ProfilesTransformThePageIntoThePrinterSpace)
{
    for (const ModelSize& size : ModelSizes()) {
        std::string folder = FolderOf(size.model);
        SCOPED_TRACE(folder);
        cmsHPROFILE input = cmsOpenProfileFromFile((folder + "sRGB.icc").c_str(), "r");
        cmsHPROFILE output = cmsOpenProfileFromFile((folder + "cms.icc").c_str(), "r");
        ASSERT_NE(input, nullptr);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(cmsGetColorSpace(input), cmsSigRgbData);
        EXPECT_EQ(cmsGetColorSpace(output), cmsSigRgbData);
        EXPECT_EQ(cmsGetDeviceClass(output), cmsSigOutputClass);
        cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(transform, nullptr);

        // Three pixels of three bytes: out[0] to out[2] are white, out[3] to out[5] grey, and
        // out[6] to out[8] red with the red channel last.
        const unsigned char in[] = {255, 255, 255, 128, 128, 128, 0, 0, 255};  // white, grey, red (BGR)
        unsigned char out[9] = {};
        cmsDoTransform(transform, in, out, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(out[i], 250) << "white stays white";
            EXPECT_NEAR(out[3 + i], out[3], 2) << "grey stays neutral";
        }
        EXPECT_GT(out[3], 128) << "the steeper printer curve needs a lighter code for mid grey";
        EXPECT_GT(out[8], 200);
        EXPECT_LT(out[6] + out[7], out[8]);
        cmsDeleteTransform(transform);
        cmsCloseProfile(input);
        cmsCloseProfile(output);
    }
}

TEST_F(ModelData, PatternGeometry)
{
    // Millimetres across the upright card: the ISO stripe lies 5.54 to 15.82 mm
    // from the card edge that is the top edge of the landscape card.
    for (const ModelSize& size : ModelSizes()) {
        std::string folder = FolderOf(size.model);
        SCOPED_TRACE(folder);
        Pattern black(folder + "erasing_black.bmp", size);
        Pattern white(folder + "erasing_white.bmp", size);
        Pattern iso(folder + "erasing_ISO.bmp", size);
        Pattern afnor(folder + "erasing_AFNOR.bmp", size);
        Pattern magnetic(folder + "erasing_Magnetic.bmp", size);
        Pattern custom(folder + "erasing_custom.bmp", size);
        Pattern customBack(folder + "erasing_custom_r.bmp", size);
        Pattern kValid(folder + "kValid.bmp", size);
        Pattern kValidR(folder + "kValidR.bmp", size);

        const double right = size.cardWidthMm;
        const double bottom = size.cardHeightMm;
        for (double x : {0.5, 10.0, right / 2, right - 0.5}) {
            EXPECT_TRUE(black.ColumnIs(x, kBlack));
            EXPECT_TRUE(white.ColumnIs(x, kWhite));
            EXPECT_TRUE(kValid.ColumnIs(x, kBlack));
        }
        // The samples lie just inside and just outside the stripe, yet at least 0.16 mm from its
        // edges. That is more than one dot, 0.085 mm at 300 dpi, so rounding to dots does not
        // decide the result.
        EXPECT_TRUE(iso.ColumnIs(5.7, kBlack));
        EXPECT_TRUE(iso.ColumnIs(15.6, kBlack));
        EXPECT_TRUE(iso.ColumnIs(5.2, kWhite));
        EXPECT_TRUE(iso.ColumnIs(16.2, kWhite));
        EXPECT_TRUE(iso.ColumnIs(40.0, kWhite));
        EXPECT_TRUE(afnor.ColumnIs(13.7, kBlack));
        EXPECT_TRUE(afnor.ColumnIs(6.0, kWhite));
        EXPECT_TRUE(afnor.ColumnIs(25.0, kWhite));
        // This pattern is the reverse of a stripe: white across it and black on both sides.
        EXPECT_TRUE(magnetic.ColumnIs(4.7, kWhite));
        EXPECT_TRUE(magnetic.ColumnIs(16.6, kWhite));
        EXPECT_TRUE(magnetic.ColumnIs(2.0, kBlack));
        EXPECT_TRUE(magnetic.ColumnIs(30.0, kBlack));
        EXPECT_TRUE(kValidR.ColumnIs(10.0, kWhite));
        EXPECT_TRUE(kValidR.ColumnIs(30.0, kBlack));

        // This area does not run the full height of the card, so single points are read. At 40 mm
        // across, 40 mm down is black but 1 mm down is white.
        EXPECT_EQ(custom.At(40.0, 40.0), kBlack);
        EXPECT_EQ(custom.At(40.0, 1.0), kWhite);
        EXPECT_EQ(custom.At(20.0, 40.0), kWhite);
        // The back differs from the front: the point 20 mm across is black here and white there.
        EXPECT_EQ(customBack.At(20.0, 40.0), kBlack);
        EXPECT_EQ(customBack.At(40.0, bottom - 1.6), kWhite);
        EXPECT_EQ(customBack.At(10.0, 40.0), kWhite);
    }
}
