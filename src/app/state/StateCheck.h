#pragma once
// The saved state checked before PAPPL loads it. PAPPL stops reading at the
// first printer entry it cannot parse and drops the printers after it without
// a word; a file cut short loses its last printers; a device URI in the file
// is not checked the way Create-Printer checks it. Here each printer entry
// stands alone: an entry that is cut short, whose first line is not a printer
// definition, that repeats another printer's id or name, that holds a damaged
// line, or whose driver or device cannot be used is dropped with its reason,
// and the others load. When the state is damaged, printers the earlier state
// (the file beside it, named by kEarlierSuffix) holds and the damaged one
// lacks are taken from the earlier state.

#include <pappl/pappl.h>

#include <functional>
#include <string>
#include <vector>

namespace StateCheck {

// The earlier state beside the state file: the last one that was intact.
constexpr const char* kEarlierSuffix = ".bak";

// Why a printer's driver or device cannot be used, or "" when they can.
using PrinterCheck = std::function<std::string(const std::string& deviceUri, const std::string& driver)>;

struct Repaired {
    std::string text;                   // what PAPPL is to load
    std::vector<std::string> messages;  // one sentence each, for the log
    bool damaged = false;               // the state was not loaded as it is
};

// The state to load from the state file's text and the earlier state's ("" when
// there is none); earlierName names the earlier state in the messages.
Repaired Repair(const std::string& current, const std::string& earlier, const std::string& earlierName,
                const PrinterCheck& check);

// True when the text loads as it is: nothing cut short or dropped.
bool Intact(const std::string& text, const PrinterCheck& check);

// The checks Create-Printer makes of a device URI and a driver name.
std::string CreatePrinterProblem(const std::string& deviceUri, const std::string& driver);

// Loads the state file, repaired as Repair says, telling the log what was
// dropped and why.
void Load(pappl_system_t* system, const std::string& path);

// Before a save: the state file, when it is intact, becomes the earlier state.
void KeepEarlier(const std::string& path);

}  // namespace StateCheck
