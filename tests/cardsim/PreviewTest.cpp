/*
 * Decodes hand-built streams, lets OutputFolder write the pictures and reads single pixels back
 * from the PNG files. This pins down where a panel's band lands on the card, which stored row
 * comes first for a model, and how inks and the rewritable planes show in the card picture. The
 * last test checks which files a Previews choice produces. A test builds the stream, decodes it,
 * passes the result with a ReportWriter to writeAll, and then looks at the folder.
 */
#include "StreamBuilder.h"

#include "OutputFolder.h"
#include "TempDir.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using cardsim_test::Bytes;
using cardsim_test::StreamBuilder;

namespace {

// Grey level at (x, y) counted from the image's top row.
int greyAt(const std::string& file, int x, int y)
{
    // FreeImage counts scanlines from the bottom, hence h - 1 - y in the lookups below. In an
    // image 1016 rows high, y = 809 is scanline 206.
    FIBITMAP* bmp = FreeImage_Load(FIF_PNG, file.c_str(), 0);
    // -1 is no grey level, so an equality check on a missing or unreadable picture fails.
    if (bmp == nullptr)
        return -1;
    RGBQUAD c{};
    const int h = static_cast<int>(FreeImage_GetHeight(bmp));
    FreeImage_GetPixelColor(bmp, static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y), &c);
    // FreeImage_GetPixelColor does not serve palette images, so for 8 bits the index is looked up
    // in the palette. The colour is copied out before the unload, which frees the palette with the
    // bitmap.
    if (FreeImage_GetBPP(bmp) == 8) {
        BYTE index = 0;
        FreeImage_GetPixelIndex(bmp, static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y), &index);
        c = FreeImage_GetPalette(bmp)[index];
    }
    FreeImage_Unload(bmp);
    // The plain mean of the channels, rounded down: pure yellow (255, 255, 0) gives 170.
    return (c.rgbRed + c.rgbGreen + c.rgbBlue) / 3;
}

}  // namespace

// Panels land on the card where their band says, in the model's row order.
TEST(PreviewTest, PanelsArePlacedByBandAndRowOrder)
{
    const testsupport::TempDir tmp("cardsim_preview");
    const std::string dir = tmp.path();
    // Velto: black band of card rows 800..809 stored bottom row first; only its
    // first stored row (card row 809) carries ink.
    Bytes black = StreamBuilder::panelData(656, 10, 8, 0);
    // At 8 bits a row of 656 dots takes 656 bytes, so this fills exactly the first stored row.
    std::fill(black.begin(), black.begin() + 656, 255);
    StreamBuilder velto;
    velto.feed().area('M', 0, 800, 656, 10, 1).panel("Black", 656, 10, 800, black).eject();
    // Quessa: the same bytes as a band at rows 100..109 of the 600 dpi card, stored top row first.
    Bytes yellow = StreamBuilder::panelData(1324, 10, 8, 0);
    // 1324 is already a multiple of four, so the row has no padding and again one full row is
    // inked.
    std::fill(yellow.begin(), yellow.begin() + 1324, 255);
    StreamBuilder quessa;
    quessa.feed().cardType(0).panel("Yellow", 1324, 10, 100, yellow).transfer().eject().cardType(1);

    cardsim::ReportWriter veltoReport(cardsim::Model::Velto);
    // The two models write to separate subfolders because both produce a card1-front.png.
    ASSERT_TRUE(cardsim::OutputFolder(dir + "/v")
                    .writeAll(cardsim::Model::Velto, cardsim::decode(velto.bytes, cardsim::Model::Velto), nullptr,
                              veltoReport, cardsim::Previews::CardsAndPanels));
    // The panel picture uses card coordinates: the inked row is found at 809, not at 0 or 9 as
    // within the band. Full ink reads as black.
    EXPECT_EQ(greyAt(dir + "/v/card1-front-1-Black.png", 5, 809), 0);
    EXPECT_EQ(greyAt(dir + "/v/card1-front-1-Black.png", 5, 800), 255);
    // Column 655 is the last one, so this also shows that the row reaches the card's right edge.
    EXPECT_EQ(greyAt(dir + "/v/card1-front.png", 655, 809), 0);
    EXPECT_EQ(greyAt(dir + "/v/card1-front.png", 5, 808), 255);

    cardsim::ReportWriter quessaReport(cardsim::Model::Quessa);
    ASSERT_TRUE(cardsim::OutputFolder(dir + "/q")
                    .writeAll(cardsim::Model::Quessa, cardsim::decode(quessa.bytes, cardsim::Model::Quessa), nullptr,
                              quessaReport, cardsim::Previews::CardsAndPanels));
    // The panel picture shows ink as grey, so full yellow is 0 here, while the card picture below
    // shows the colour itself.
    EXPECT_EQ(greyAt(dir + "/q/card1-front-1-Yellow.png", 5, 100), 0);
    EXPECT_EQ(greyAt(dir + "/q/card1-front-1-Yellow.png", 5, 101), 255);
    EXPECT_EQ(greyAt(dir + "/q/card1-front.png", 1323, 100), (255 + 255 + 0) / 3);  // yellow: no blue
}

// On Brimo the written image shows only where the card's rewritable area is (its erase bits).
TEST(PreviewTest, BrimoWrittenImageShowsOnlyInTheRewritableArea)
{
    const testsupport::TempDir tmp("cardsim_preview");
    const std::string dir = tmp.path();
    const Bytes written = StreamBuilder::panelData(656, 1016, 1, 0xFF);
    Bytes erased = StreamBuilder::panelData(656, 1016, 1, 0x00);
    // One bit per dot makes a row 656 / 8 = 82 bytes; setting the first 41 of them marks 41 * 8 =
    // 328 columns. Column 10, checked below, lies inside the area and column 600 outside it.
    for (std::size_t row = 0; row < 1016; ++row)
        std::fill(erased.begin() + row * 82, erased.begin() + row * 82 + 41, 0xFF);  // columns 0..327
    StreamBuilder brimo;
    brimo.feed()
        .brimoSettings()
        .panel("WrBitMap", 656, 1016, 0, written, 0)
        .panel("ErBitMap", 656, 1016, 0, erased, 0)
        .eject();

    const cardsim::DecodeResult decoded = cardsim::decode(brimo.bytes, cardsim::Model::Brimo);
    ASSERT_TRUE(decoded.ok);
    cardsim::ReportWriter report(cardsim::Model::Brimo);
    // No Previews argument is given, so this relies on the default including the card picture.
    ASSERT_TRUE(cardsim::OutputFolder(dir).writeAll(cardsim::Model::Brimo, decoded, nullptr, report));
    EXPECT_LT(greyAt(dir + "/card1-front.png", 10, 500), 128);   // written dots in the area
    EXPECT_EQ(greyAt(dir + "/card1-front.png", 600, 500), 255);  // outside it the card stays white
}

// The job folder holds the pictures asked for, and the report names those and no other.
TEST(PreviewTest, WritesOnlyThePicturesAskedFor)
{
    const Bytes black = StreamBuilder::panelData(656, 10, 8, 255);
    StreamBuilder duplex;
    // turn() separates the two sides: the panel before it belongs to the front, the one after it
    // to the back.
    duplex.feed().area('M', 0, 0, 656, 10, 1).panel("Black", 656, 10, 0, black).turn();
    duplex.area('M', 0, 0, 656, 10, 1).panel("Black", 656, 10, 0, black).eject();
    const cardsim::DecodeResult decoded = cardsim::decode(duplex.bytes, cardsim::Model::Velto);
    ASSERT_TRUE(decoded.ok);

    struct Case {
        const char* word;
        std::vector<std::string> files;
    };
    // Asking for panels brings the card pictures as well.
    const Case cases[] = {
        {"none", {}},
        {"cards", {"card1-front.png", "card1-back.png"}},
        {"panels", {"card1-front-1-Black.png", "card1-front.png", "card1-back-1-Black.png", "card1-back.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        cardsim::Previews previews;
        ASSERT_TRUE(cardsim::previewsFromName(c.word, previews));
        // A fresh folder for each case keeps the pictures of the previous one out of the listing.
        const testsupport::TempDir tmp("cardsim_preview");
        cardsim::ReportWriter report(cardsim::Model::Velto);
        ASSERT_TRUE(
            cardsim::OutputFolder(tmp.path()).writeAll(cardsim::Model::Velto, decoded, nullptr, report, previews));
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
            // Other files in the folder do not count; the comparison is about pictures.
            if (entry.path().extension() == ".png")
                written.push_back(entry.path().filename());
        }
        std::vector<std::string> expected = c.files;
        // Directory iteration has no defined order, so both lists are sorted before they are
        // compared.
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);
        // The report is read after writeAll, which received it along with the choice of previews.
        const std::string json = report.json(decoded, 0);
        for (const std::string& file : {std::string("card1-front.png"), std::string("card1-back-1-Black.png")}) {
            const bool named = json.find("\"preview\": \"" + file + "\"") != std::string::npos;
            // Checks both directions: a written file must be named and an unwritten one must not.
            // For "cards" the front picture is expected in the report and the back's Black panel
            // is not.
            EXPECT_EQ(named, std::find(expected.begin(), expected.end(), file) != expected.end()) << file;
        }
    }
    cardsim::Previews previews;
    EXPECT_FALSE(cardsim::previewsFromName("all", previews));
}
