// The render-document child on its own: a page is fitted to the card, written
// as raster on standard output, and a document it cannot render is told on
// descriptor 3 with exit status 1; its peak memory follows there.

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Files.h"
#include "ChildProcess.h"
#include "PdfFiles.h"
#include "documents/RenderCommand.h"
#include "TempDir.h"

namespace {

// Checks the fitting arithmetic by calling RenderCommand::FitScale directly, then runs the
// application's program as a child for the rest. Render connects the document and two output files
// to the child's descriptors and reads both files back after the run. One test decodes the raster
// of a good page row by row; the other expects a problem and no pages.
TEST(RenderCommandTest, FitScaleFitsThePageLongSideToTheCardLongSide)
{
    struct Case {
        const char* name;
        double width;
        double height;
        // The smaller of long side to 1016 and short side to 656. A4 gives 1016 / 842 = 1.207 and
        // 656 / 595 = 1.103, so 1.103 is expected in either orientation and neither side overruns
        // the card.
        double scale;
    };
    // A card of 656 x 1016 pixels.
    const Case cases[] = {
        {"card-sized page", 157.44, 243.84, 656 / 157.44},
        {"A4 portrait, width-bound", 595, 842, 656 / 595.0},
        {"A4 landscape, turned", 842, 595, 656 / 595.0},
        {"long strip, length-bound", 100, 1000, 1016 / 1000.0},
        {"square", 100, 100, 6.56},
        {"tiny page, enlarged", 10, 20, 50.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(RenderCommand::FitScale(c.width, c.height, 656, 1016), c.scale, 1e-9);
    }
}

struct Rendered {
    testsupport::ChildExit exit;
    std::string pages;    // its standard output
    std::string problem;  // what it wrote on descriptor 3
};

Rendered Render(const testsupport::TempDir& dir, const std::string& document)
{
    testsupport::ChildSetup setup;
    setup.program = APP_EXE;
    setup.argv = {"corvale-printer-app", RenderCommand::kName, "application/pdf", "300", "656", "1016", "1", "100"};
    setup.descriptors = {testsupport::ChildDescriptor::File(0, document, O_RDONLY),
                         testsupport::ChildDescriptor::File(1, dir.file("pages"), O_WRONLY | O_CREAT | O_TRUNC),
                         testsupport::ChildDescriptor::File(3, dir.file("problem"), O_WRONLY | O_CREAT | O_TRUNC)};
    Rendered rendered;
    rendered.exit = testsupport::ChildProcess::Run(setup);
    rendered.pages = testsupport::ReadFile(dir.file("pages"));
    rendered.problem = testsupport::ReadFile(dir.file("problem"));
    return rendered;
}

TEST(RenderCommandTest, RendersALandscapePageFittedToTheCardAsRaster)
{
    testsupport::TempDir dir("cvcp_render");
    // Twice the card's size, landscape: rendered at half the scale, 1016 x 656.
    pdffiles::PdfSpec spec = pdffiles::RedOverBluePdf(2032, 1312);
    ASSERT_TRUE(pdffiles::WritePdf(dir.file("card.pdf"), spec));
    const Rendered rendered = Render(dir, dir.file("card.pdf"));
    ASSERT_TRUE(rendered.exit.Succeeded()) << rendered.problem;
    // With position 0, rfind matches only at the very start, so a problem sentence ahead of the
    // peak would fail here.
    EXPECT_EQ(rendered.problem.rfind("peak-memory-kb=", 0), 0u) << "no problem, only its peak memory";

    const int fd = open(dir.file("pages").c_str(), O_RDONLY);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header;
    ASSERT_EQ(cupsRasterReadHeader2(raster, &header), 1u);
    // The raster keeps the page's landscape orientation, although the child was given the card as
    // 656 x 1016.
    EXPECT_EQ(header.cupsWidth, 1016u);
    EXPECT_EQ(header.cupsHeight, 656u);
    EXPECT_EQ(header.HWResolution[0], 300u);
    EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_SRGB);
    EXPECT_EQ(header.cupsBitsPerPixel, 24u);
    std::string line(header.cupsBytesPerLine, '\0');
    std::string first;
    std::string last;
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
        // Rows come only in sequence, so each is read though just the first and last are kept; the
        // header read after the loop also relies on this.
        ASSERT_EQ(cupsRasterReadPixels(raster, reinterpret_cast<unsigned char*>(&line[0]), header.cupsBytesPerLine),
                  header.cupsBytesPerLine);
        if (y == 0) {
            first = line;
        }
        last = line;
    }
    std::string red;
    std::string blue;
    for (unsigned x = 0; x < header.cupsWidth; ++x) {
        // The explicit length keeps the zero bytes, at which a plain C string would end: blue
        // would stay empty.
        red.append("\xff\x00\x00", 3);
        blue.append("\x00\x00\xff", 3);
    }
    EXPECT_TRUE(first == red) << "the top row is red";
    EXPECT_TRUE(last == blue) << "the bottom row is blue";
    EXPECT_EQ(cupsRasterReadHeader2(raster, &header), 0u) << "one page only";
    cupsRasterClose(raster);
    // cupsRasterClose leaves the descriptor open, so it is closed separately.
    close(fd);
}

TEST(RenderCommandTest, ADocumentItCannotRenderIsToldOnItsProblemDescriptor)
{
    testsupport::TempDir dir("cvcp_render");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child opens it.
    std::ofstream(dir.file("text.pdf")) << "Hello, card printer\n";
    const Rendered rendered = Render(dir, dir.file("text.pdf"));
    EXPECT_TRUE(rendered.exit.exited);
    EXPECT_EQ(rendered.exit.code, 1);
    EXPECT_EQ(rendered.problem.rfind("The PDF document is damaged or cut off\npeak-memory-kb=", 0), 0u)
        << rendered.problem;
    EXPECT_EQ(rendered.pages, "");
}

}  // namespace
