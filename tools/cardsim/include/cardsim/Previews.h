#pragma once
// Which card previews (PNG files) the virtual printer writes into a job's folder.

#include <string>

namespace cardsim {

enum class Previews {
    None,            // no picture
    Cards,           // each card side as printed, one composite picture (the default)
    CardsAndPanels,  // those, and one picture of every panel as received
};

// The option words "none", "cards" and "panels"; false for any other word.
bool previewsFromName(const std::string& name, Previews& previews);

}  // namespace cardsim
