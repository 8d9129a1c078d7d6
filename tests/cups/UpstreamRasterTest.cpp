// CUPS's upstream filters, driven by each generated PPD through cupsfilter,
// must deliver the one raster layout rastertocorvcp accepts: 24-bit chunked
// RGB, 8 bits per colour, the card's full dot count at the card's resolution,
// with the document placed on the card as it was drawn.

#include "CardDocument.h"
#include "CardModels.h"
#include "CupsFilterTree.h"
#include "RasterPage.h"

#include <gtest/gtest.h>

namespace {

class UpstreamRaster : public ::testing::TestWithParam<CardModel> {
protected:
    void SetUp() override { ASSERT_TRUE(m_tree.Ready()) << "no cupsfilter tree in " << m_tree.Dir(); }

    // Converts the document and checks the single raster page it gives.
    void ExpectCardRaster(const std::string& document, const char* rip)
    {
        const CardModel& card = GetParam();
        const CupsFilterResult run = m_tree.ToRaster(card.PpdPath(), document, "page.ras");
        ASSERT_EQ(run.status, 0) << run.messages;
        EXPECT_NE(run.messages.find(std::string(rip) + " (PID"), std::string::npos)
            << "expected the chain through " << rip << ":\n"
            << run.messages;

        const std::vector<RasterPage> pages = RasterPage::ReadAll(run.output);
        ASSERT_EQ(pages.size(), 1u) << run.messages;
        const cups_page_header2_t& h = pages[0].Header();
        EXPECT_EQ(h.cupsWidth, unsigned(card.width));
        EXPECT_EQ(h.cupsHeight, unsigned(card.height));
        EXPECT_EQ(h.HWResolution[0], unsigned(card.dpi));
        EXPECT_EQ(h.HWResolution[1], unsigned(card.dpi));
        EXPECT_EQ(h.cupsBitsPerColor, 8u);
        EXPECT_EQ(h.cupsBitsPerPixel, 24u);
        EXPECT_EQ(h.cupsBytesPerLine, 3u * card.width);
        EXPECT_EQ(h.cupsColorOrder, CUPS_ORDER_CHUNKED);
        EXPECT_TRUE(h.cupsColorSpace == CUPS_CSPACE_RGB || h.cupsColorSpace == CUPS_CSPACE_SRGB)
            << "cupsColorSpace " << h.cupsColorSpace;
        ASSERT_TRUE(pages[0].Complete()) << "the page's pixel lines are cut short";
        EXPECT_LT(pages[0].Level(kMarkCentre), 64) << "the mark is not where it was drawn";
        EXPECT_GT(pages[0].Level(kBlankSpot), 192) << "ink where the card is blank";
    }

    CupsFilterTree m_tree;
};

TEST_P(UpstreamRaster, CardPngThroughImagetoraster)
{
    const std::string png = m_tree.Dir() + "/card.png";
    ASSERT_TRUE(CardDocument::WritePng(GetParam(), png));
    ExpectCardRaster(png, "imagetoraster");
}

TEST_P(UpstreamRaster, PostScriptPageThroughGstoraster)
{
    const std::string ps = m_tree.Dir() + "/card.ps";
    ASSERT_TRUE(CardDocument::WritePostScript(GetParam(), ps));
    ExpectCardRaster(ps, "gstoraster");
}

INSTANTIATE_TEST_SUITE_P(Ppd, UpstreamRaster, ::testing::ValuesIn(CardModels()),
                         [](const ::testing::TestParamInfo<CardModel>& info) { return std::string(info.param.name); });

}  // namespace
