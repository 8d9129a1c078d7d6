// The whole chain cupsd would run for a queue with one of our PPDs (the
// upstream filters, then rastertocorvcp from the PPD's *cupsFilter2), run by
// cupsfilter: the filter must exit 0 and its command stream must conform to
// the model's printer, with the document's mark on the card's front.

#include "CardDocument.h"
#include "CardModels.h"
#include "CupsFilterTree.h"

#include <cardsim/Decoder.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ink of the panel at a spot of the card; -1 if the panel does not cover it.
int InkAt(const cardsim::Panel& panel, const CardSpot& spot)
{
    const int cx = static_cast<int>(spot.x * panel.cardWidth) - panel.x;
    const int ry = static_cast<int>(spot.y * panel.cardHeight) - panel.top;
    if (cx < 0 || cx >= panel.width || ry < 0 || ry >= panel.height) {
        return -1;
    }
    return panel.pixel(cx, ry);
}

// Panels that carry the picture: not the overlay varnish nor the erase image,
// which cover the card whatever it shows.
bool CarriesPicture(const cardsim::Panel& panel)
{
    return panel.name != "OverCort" && panel.name != "ErBitMap";
}

std::string Violations(const cardsim::DecodeResult& decoded)
{
    std::string text;
    for (const cardsim::Violation& v : decoded.violations) {
        text += "  at " + std::to_string(v.offset) + ": " + v.message + "\n";
    }
    return text;
}

class WholeChain : public ::testing::TestWithParam<CardModel> {
protected:
    void SetUp() override { ASSERT_TRUE(m_tree.Ready()) << "no cupsfilter tree in " << m_tree.Dir(); }

    void ExpectPrintedCard(const std::string& document)
    {
        const CardModel& card = GetParam();
        const CupsFilterResult run = m_tree.ToPrinter(card.PpdPath(), document, "stream.bin");
        EXPECT_EQ(run.status, 0) << run.messages;
        EXPECT_TRUE(
            std::regex_search(run.messages, std::regex("rastertocorvcp \\(PID [0-9]+\\) exited with no errors\\.")))
            << run.messages;

        const cardsim::DecodeResult decoded = cardsim::decode(ReadBytes(run.output), card.model);
        EXPECT_TRUE(decoded.ok) << Violations(decoded);
        ASSERT_EQ(decoded.cards.size(), 1u);
        EXPECT_TRUE(decoded.cards[0].complete);
        ASSERT_FALSE(decoded.cards[0].sides.empty());

        bool markPrinted = false;
        for (const cardsim::Panel& panel : decoded.cards[0].sides[0].panels) {
            if (CarriesPicture(panel)) {
                markPrinted = markPrinted || InkAt(panel, kMarkCentre) > 0;
                EXPECT_LE(InkAt(panel, kBlankSpot), 0) << panel.name << " has ink where the card is blank";
            }
        }
        EXPECT_TRUE(markPrinted) << "no panel carries the document's mark";
    }

    CupsFilterTree m_tree;
};

TEST_P(WholeChain, CardPngPrints)
{
    const std::string png = m_tree.Dir() + "/card.png";
    ASSERT_TRUE(CardDocument::WritePng(GetParam(), png));
    ExpectPrintedCard(png);
}

TEST_P(WholeChain, PostScriptPagePrints)
{
    const std::string ps = m_tree.Dir() + "/card.ps";
    ASSERT_TRUE(CardDocument::WritePostScript(GetParam(), ps));
    ExpectPrintedCard(ps);
}

INSTANTIATE_TEST_SUITE_P(Ppd, WholeChain, ::testing::ValuesIn(CardModels()),
                         [](const ::testing::TestParamInfo<CardModel>& info) { return std::string(info.param.name); });

}  // namespace
