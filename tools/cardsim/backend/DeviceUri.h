#pragma once
// The virtual printer's device URI:
//
//   cardsim:/[MODEL][?out=DIR][&fault=FAULTS][&status=SCRIPT][&previews=none|cards|panels]
//
// MODEL is one of the cardsim model names; without it the model comes from the
// queue's PPD. out is the folder that receives one sub-folder per job; fault
// and status are the live printer's fault list and status script; previews
// chooses the pictures of each job (cards when not given). Values are
// percent-decoded, so a folder or script may hold any character.

#include <string>

#include "cardsim/Previews.h"

namespace cardsim {

struct DeviceUri {
    std::string model;   // empty: take the model from the PPD
    std::string outDir;  // empty: the default folder
    std::string faults;
    std::string status;
    Previews previews = Previews::Cards;

    // False, with error set, for another scheme, an unknown model or parameter,
    // or a broken percent escape.
    static bool parse(const std::string& uri, DeviceUri& result, std::string& error);
};

}  // namespace cardsim
