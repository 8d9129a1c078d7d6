/*
 * Builds the expected command lists that tests compare with what the virtual printer decoded.
 * Panels, VeltoRWSettings and BrimoRW supply groups of lines, Card joins such groups into one flat
 * list, and CardSummaries brings the decoded cards into the same shape, so that == compares the
 * two. The functions share no state and return new lists.
 */
#include "CardOrder.h"

#include "Job/ModelTraits.h"

namespace cardorder {

Lines Card(std::initializer_list<Item> items)
{
    Lines card;
    for (const Item& item : items) {
        card.insert(card.end(), item.lines.begin(), item.lines.end());
    }
    return card;
}

Lines Panels(printer_e model, int ribbon)
{
    const ModelTraits& traits = TraitsOf(model);
    const bool areas = traits.sendsAreaCommands;
    Lines panels;
    // A K ribbon has no colour panels: without area commands the whole result is then {"Black"}.
    if (ribbon != RBN_K) {
        if (areas) {
            panels.push_back("colour area");
        }
        panels.insert(panels.end(), {"Yellow", "Magenta", "Cyan"});
    }
    if (areas) {
        panels.push_back("black area");
    }
    panels.push_back("Black");
    // Both conditions must hold: YMCK ends at Black even on a model that prints overlays.
    const bool overlayRibbon = ribbon == RBN_YMCKO || ribbon == RBN_YMCKO_HALF;
    if (overlayRibbon && traits.printsOverlay) {
        panels.insert(panels.end(), {"overlay area", "OverCort"});
    }
    return panels;
}

Lines VeltoRWSettings()
{
    return {"rewritable card type mblack", "card input F", "card output a",
            "print temperature 10",        "contrast 10",  "print speed 10",
            "erasing temperature 10",      "serial start", "card surface"};
}

Lines BrimoRW()
{
    return {"rewritable enter", "rewritable card type mblack", "print temperature 10", "contrast 10",
            "print speed 10",   "erasing temperature 10",      "rewritable leave",     "WrBitMap",
            "ErBitMap"};
}

std::vector<Lines> CardSummaries(const cardsim::DecodeResult& decoded)
{
    std::vector<Lines> cards;
    for (const cardsim::Card& card : decoded.cards) {
        cards.push_back(card.summary);
    }
    return cards;
}

std::string DescribeViolations(const cardsim::DecodeResult& decoded)
{
    std::string text;
    for (const cardsim::Violation& v : decoded.violations) {
        text += "at " + std::to_string(v.offset) + ": " + v.message + "\n";
    }
    return text;
}

Lines Subsequence(const Lines& lines, const Lines& wanted)
{
    Lines found;
    size_t next = 0;
    for (const std::string& line : lines) {
        // A wanted line that is missing blocks those after it: for lines a, b, c, wanted {a, x, c}
        // gives {a}.
        if (next < wanted.size() && line == wanted[next]) {
            found.push_back(line);
            ++next;
        }
    }
    return found;
}

Lines Matching(const Lines& lines, const std::string& prefix)
{
    Lines found;
    for (const std::string& line : lines) {
        // A line shorter than prefix compares unequal, and an empty prefix matches every line.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

}  // namespace cardorder
