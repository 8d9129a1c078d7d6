#pragma once
// Sends one side of a ribbon through a real command channel inside the card
// movements that the model's printer would wrap around it, and decodes the
// captured stream with the virtual printer's decoder.

#include <cardsim/Decoder.h>

#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "Ribbon/RbnType.h"

namespace testsupport {

struct SentSide {
    bool result = false;  // what the ribbon's sending operation returned
    cardsim::DecodeResult decoded;
    std::vector<std::string> violations;
    // Panels of the one card side, in the order received.
    const std::vector<cardsim::Panel>& panels() const;
    std::vector<std::string> panelNames() const;
    const cardsim::Panel* panel(const std::string& name) const;
    // Summary lines of the card (feed, areas, panels, eject).
    const std::vector<std::string>& summary() const;
};

enum class SendWhat {
    OnePage,
    SplitFirst,
    SplitSecond
};

// Gives the ribbon a channel for the model and sends its side.
SentSide SendSide(printer_e model, RbnType& ribbon, SendWhat what = SendWhat::OnePage);

}  // namespace testsupport
