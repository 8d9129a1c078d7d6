// Model from the PPD's model number, resolutions, modes, panel and input sizes, folders.

#include "Job/JobInfo.h"
#include "TestPpd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test builds a small PPD, initialises a JobInfo from it and compares the getters with
// expected values. The model number in the PPD settles folder, resolution, dpi mode and output
// size; on some models the resolution options then change the vertical resolution and, with it,
// the output height. The standard input size comes later, from the page header given to the job.
// The tests share one helper that runs Initialize before SetPage, and those that need a header set
// it after that.
JobInfo InitializedJob(TestPpd& ppd)
{
    JobInfo job;
    job.Initialize(ppd.Open(), "1");
    job.SetPage(1);
    return job;
}

}  // namespace

TEST(JobInfoModel, ModelNumberSelectsModelResolutionsSizesAndFolder)
{
    // The number is a plain int, not a printer_e, so that the table can also hold 0, 1000 and -1,
    // which name no model. These must give the same values as number 1.
    const struct {
        int number;
        printer_e printer;
        const char* folder;
        int res;  // colour and mono resolution in both directions
        dpi_mode_e mode;
        int width;
        int height;
    } cases[] = {
        {1, PRINTER_VELTO, "velto_driver/bin/", 300, DPI_300X300, 656, 1016},
        {2, PRINTER_VELTORW, "veltorw_driver/bin/", 300, DPI_300X300, 648, 1016},
        {3, PRINTER_PELLOR, "pellor_driver/bin/", 300, DPI_300X300, 656, 1016},
        {4, PRINTER_SARVO, "sarvo_driver/bin/", 300, DPI_300X300, 656, 1016},
        {5, PRINTER_QUESSA, "quessa_driver/bin/", 600, DPI_600X600, 1324, 2112},
        {6, PRINTER_NIMSA, "nimsa_driver/bin/", 600, DPI_600X600, 1324, 2112},
        {7, PRINTER_BRIMO, "cardbrimo_driver/bin/", 300, DPI_300X300, 656, 1016},
        // Any other number, or none, is a Velto.
        {0, PRINTER_VELTO, "velto_driver/bin/", 300, DPI_300X300, 656, 1016},
        {1000, PRINTER_VELTO, "velto_driver/bin/", 300, DPI_300X300, 656, 1016},
        {-1, PRINTER_VELTO, "velto_driver/bin/", 300, DPI_300X300, 656, 1016},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        TestPpd ppd(c.number);
        JobInfo job = InitializedJob(ppd);
        EXPECT_EQ(job.Printer(), c.printer);
        EXPECT_EQ(job.ConfigFolder(), std::string(CORVALE_DATA_ROOT) + c.folder);
        EXPECT_EQ(job.KValidMaskPath(), std::string(CORVALE_DATA_ROOT) + c.folder + "kValid.bmp");
        EXPECT_EQ(job.ResColorX(), c.res);
        EXPECT_EQ(job.ResColorY(), c.res);
        EXPECT_EQ(job.ResMonoX(), c.res);
        EXPECT_EQ(job.ResMonoY(), c.res);
        EXPECT_EQ(job.DpiModeColor(), c.mode);
        EXPECT_EQ(job.DpiModeMono(), c.mode);
        EXPECT_EQ(job.OutputColorWidth(), c.width);
        EXPECT_EQ(job.OutputColorHeight(), c.height);
        EXPECT_EQ(job.OutputMonoWidth(), c.width);
        EXPECT_EQ(job.OutputMonoHeight(), c.height);
    }
}

TEST(JobInfoModel, ResolutionOptionsOfThe300DpiColourModels)
{
    // The codes move the vertical resolution alone: 2 gives 600, and for mono 3 gives 900 and 4
    // gives 1200, while the horizontal one stays at 300. Colour codes 3, 0 and -1 and mono code 5
    // leave 300.
    const struct {
        const char* colorCode;
        const char* monoCode;
        int colorY;
        int monoY;
        dpi_mode_e colorMode;
        dpi_mode_e monoMode;
    } cases[] = {
        {"1", "1", 300, 300, DPI_300X300, DPI_300X300},
        {"2", "2", 600, 600, DPI_300X600, DPI_300X600},
        // 900 along the card has no mode of its own.
        {"3", "3", 300, 900, DPI_300X300, DPI_300X300},
        {"0", "4", 300, 1200, DPI_300X300, DPI_300X1200},
        {"-1", "5", 300, 300, DPI_300X300, DPI_300X300},
    };
    for (printer_e model : {PRINTER_VELTO, PRINTER_PELLOR, PRINTER_BRIMO}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(model) + " " + c.colorCode + " " + c.monoCode);
            TestPpd ppd(model);
            ppd.Code("ResolutionColor", c.colorCode).Code("ResolutionMono", c.monoCode);
            JobInfo job = InitializedJob(ppd);
            EXPECT_EQ(job.ResColorX(), 300);
            EXPECT_EQ(job.ResColorY(), c.colorY);
            EXPECT_EQ(job.ResMonoX(), 300);
            EXPECT_EQ(job.ResMonoY(), c.monoY);
            EXPECT_EQ(job.DpiModeColor(), c.colorMode);
            EXPECT_EQ(job.DpiModeMono(), c.monoMode);
            EXPECT_EQ(job.OutputColorWidth(), 656);
            // The division comes first and is exact, as the table holds multiples of 300: 600 /
            // 300 * 1016 is 2032. The height follows the resolution even where the mode does not,
            // so mono 900 gives 3048 with DPI_300X300.
            EXPECT_EQ(job.OutputColorHeight(), c.colorY / 300 * 1016);
            EXPECT_EQ(job.OutputMonoHeight(), c.monoY / 300 * 1016);
        }
    }
}

TEST(JobInfoModel, OtherModelsIgnoreTheResolutionOptions)
{
    const struct {
        printer_e model;
        int res;
        dpi_mode_e mode;
    } cases[] = {
        {PRINTER_QUESSA, 600, DPI_600X600},
        {PRINTER_NIMSA, 600, DPI_600X600},
        {PRINTER_VELTORW, 300, DPI_300X300},
        {PRINTER_SARVO, 300, DPI_300X300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        TestPpd ppd(c.model);
        // On a Velto these codes would give 600 for colour and 1200 for mono; here both
        // resolutions must stay at the model's own.
        ppd.Code("ResolutionColor", "2").Code("ResolutionMono", "4");
        JobInfo job = InitializedJob(ppd);
        EXPECT_EQ(job.ResColorY(), c.res);
        EXPECT_EQ(job.ResMonoY(), c.res);
        EXPECT_EQ(job.DpiModeColor(), c.mode);
        EXPECT_EQ(job.DpiModeMono(), c.mode);
    }
}

TEST(JobInfoModel, StandardInputSizeFollowsThePageResolutionAndOrientation)
{
    // Width and height of the page decide the orientation, and the resolutions scale the model's
    // size. For 2032x656 at 300x600 the page is landscape, so 600 applies across the card: 656 *
    // 600 / 300 is 1312, and the length stays 1016. A square page counts as upright. Each
    // direction is judged by itself, which is why the last row has no width but still a height.
    const struct {
        printer_e model;
        unsigned width;
        unsigned height;
        unsigned resX;
        unsigned resY;
        int stdWidth;
        int stdHeight;
    } cases[] = {
        {PRINTER_VELTO, 656, 1016, 300, 300, 656, 1016},
        {PRINTER_VELTO, 656, 2032, 300, 600, 656, 2032},
        // Landscape: the resolution across the card is the page's vertical one.
        {PRINTER_VELTO, 2032, 656, 300, 600, 1312, 1016},
        {PRINTER_VELTO, 656, 656, 300, 600, 656, 2032},
        {PRINTER_VELTORW, 648, 1016, 300, 300, 648, 1016},
        {PRINTER_QUESSA, 1324, 2112, 600, 600, 1324, 2112},
        {PRINTER_NIMSA, 656, 1016, 300, 300, 0, 0},
        {PRINTER_BRIMO, 656, 1016, 600, 600, 1312, 2032},
        // A resolution beyond int neither turns negative nor wraps: no standard size.
        {PRINTER_VELTO, 1, 1, 0xFFFFFF00u, 0xFFFFFF00u, 0, 0},
        {PRINTER_QUESSA, 1, 1, 0x80000000u, 600, 0, 2112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.resX) + "x" + std::to_string(c.resY));
        TestPpd ppd(c.model);
        JobInfo job = InitializedJob(ppd);
        cups_page_header2_t header{};
        header.cupsWidth = c.width;
        header.cupsHeight = c.height;
        header.HWResolution[0] = c.resX;
        header.HWResolution[1] = c.resY;
        job.SetHeader(&header);
        EXPECT_EQ(job.StdInputWidth(), c.stdWidth);
        EXPECT_EQ(job.StdInputHeight(), c.stdHeight);
    }
}

TEST(JobInfoModel, StandardInputSizeWithoutPageHeaderIsZero)
{
    TestPpd ppd(PRINTER_VELTO);
    JobInfo job = InitializedJob(ppd);
    // SetHeader was not called, so there is no resolution to scale by, and the size is 0 instead
    // of the model's page size.
    EXPECT_EQ(job.StdInputWidth(), 0);
    EXPECT_EQ(job.StdInputHeight(), 0);
}

// The driver reads every page header into the same buffer: a copy of the
// settings made for one page (a duplex front's ribbon) keeps answering for that
// page after the next header has been read and set.
TEST(JobInfoModel, CopiesKeepThePageTheyWereMadeFor)
{
    TestPpd ppd(PRINTER_VELTO);
    JobInfo job = InitializedJob(ppd);
    cups_page_header2_t header{};
    header.cupsWidth = 656;
    header.cupsHeight = 1016;
    header.HWResolution[0] = header.HWResolution[1] = 300;
    job.SetPage(1);
    job.SetHeader(&header);
    // The copy is taken before the header is overwritten, so front must hold what it needs from
    // page 1 itself; reading the shared buffer later would make it answer for page 2.
    const JobInfo front = job;

    header.cupsWidth = 1016;
    header.cupsHeight = 656;
    // The vertical resolution stays 300 from the first page, so the two directions now differ and
    // a mix-up of them would show.
    header.HWResolution[0] = 600;
    job.SetPage(2);
    job.SetHeader(&header);

    EXPECT_EQ(front.CurrentPage(), 1);
    EXPECT_EQ(front.StdInputWidth(), 656);
    EXPECT_EQ(front.StdInputHeight(), 1016);
    EXPECT_EQ(job.CurrentPage(), 2);
    EXPECT_EQ(job.StdInputWidth(), 656);  // landscape: across the card is the page's height
    // Along the card the page's horizontal resolution applies: 1016 * 600 / 300 is 2032.
    EXPECT_EQ(job.StdInputHeight(), 2032);
}
