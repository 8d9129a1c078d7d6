// The standard job options, as a print dialog or an IPP client sends them,
// through the whole chain that cupsfilter runs (libcups maps `sides` onto the
// PPD's Duplex option and `print-color-mode` onto its ColorModel): two-sided
// printing and the black-only path, beside the driver's own options.

#include "CardModels.h"
#include "CupsFilterTree.h"

#include <cardsim/Decoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two Velto card pages, each with a blue-grey bar (ink on every colour panel) and a black bar.
bool WriteTwoColourPages(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 158 244\n%%Pages: 2\n%%EndComments\n"
           "%%BeginSetup\n<< /PageSize [157.45 243.85] >> setpagedevice\n%%EndSetup\n";
    for (int page = 1; page <= 2; ++page) {
        out << "%%Page: " << page << " " << page << "\n"
            << "0.2 0.5 0.8 setrgbcolor 20 150 100 40 rectfill\n"
            << "0 setgray 20 60 100 40 rectfill\nshowpage\n";
    }
    out << "%%EOF\n";
    return static_cast<bool>(out.flush());
}

struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    size_t cards;
    bool colour;  // whether the yellow, magenta and cyan panels are sent
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class StandardOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(StandardOptions, DriveTwoSidedAndBlackOnlyPrinting)
{
    const OptionCase& c = GetParam();
    CupsFilterTree tree;
    ASSERT_TRUE(tree.Ready()) << "no cupsfilter tree in " << tree.Dir();
    const std::string document = tree.Dir() + "/two.ps";
    ASSERT_TRUE(WriteTwoColourPages(document));
    const CardModel& velto = CardModels().front();
    ASSERT_EQ(std::string(velto.name), "velto");

    const CupsFilterResult run = tree.ToPrinter(velto.PpdPath(), document, "stream.bin", c.options);
    ASSERT_EQ(run.status, 0) << run.messages;
    const cardsim::DecodeResult decoded = cardsim::decode(ReadBytes(run.output), velto.model);
    EXPECT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.cards.size(), c.cards) << run.messages;
    const cardsim::Card& card = decoded.cards.front();
    const bool turned = std::count(card.summary.begin(), card.summary.end(), "turn") == 1;
    EXPECT_EQ(turned, c.cards == 1);
    for (const std::string panel : {"Yellow", "Magenta", "Cyan"}) {
        const bool sent = std::count(card.summary.begin(), card.summary.end(), panel) > 0;
        EXPECT_EQ(sent, c.colour) << panel;
    }
    EXPECT_GT(std::count(card.summary.begin(), card.summary.end(), "Black"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Velto, StandardOptions,
    ::testing::Values(OptionCase{"Defaults", {}, 2, true},
                      OptionCase{"SidesLongEdge", {"sides=two-sided-long-edge"}, 1, true},
                      OptionCase{"SidesShortEdge", {"sides=two-sided-short-edge"}, 1, true},
                      OptionCase{"DialogDuplex", {"Duplex=DuplexNoTumble"}, 1, true},
                      OptionCase{"DriverDuplex", {"DualSidePrinting=Duplex"}, 1, true},
                      // Either option asks for two sides: two-sided wins.
                      OptionCase{"DriverDuplexBesideOneSided", {"DualSidePrinting=Duplex", "sides=one-sided"}, 1, true},
                      OptionCase{"Monochrome", {"print-color-mode=monochrome"}, 2, false},
                      OptionCase{"MonoPrint", {"MonoPrint=True"}, 2, false},
                      OptionCase{"ColourModeColour", {"print-color-mode=color"}, 2, true}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

}  // namespace
