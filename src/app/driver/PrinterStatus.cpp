/*
 * Derives a printer's supply from its ribbon setting and answers identify requests through the
 * log. Install hooks Update and Identify into the driver data; Update reads the setting, builds
 * the matching supply and stores it in PAPPL when it differs from what is there. Supplies runs the
 * same update before it reads the list back, so its callers see the current setting.
 */
#include "driver/PrinterStatus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char* const kRibbonDefault = "rbn-default";
const char* const kHalfPanel = "half";
// IPP's level for a supply whose remaining amount is not known.
const int kUnknownLevel = -2;

std::string RibbonSetting(pappl_printer_t* printer)
{
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    const char* value = ippGetString(ippFindAttribute(attrs, kRibbonDefault, IPP_TAG_KEYWORD), 0, nullptr);
    // The string found belongs to attrs, so it is copied before ippDelete frees it. A missing
    // attribute gives an empty name, which Update takes as no ribbon.
    const std::string ribbon = value != nullptr ? value : "";
    ippDelete(attrs);
    return ribbon;
}

bool SameSupply(const pappl_supply_t& a, const pappl_supply_t& b)
{
    // Compared field by field: the bytes after the end of the description may differ between equal
    // supplies.
    return a.color == b.color && a.type == b.type && a.level == b.level && a.is_consumed == b.is_consumed &&
           strcmp(a.description, b.description) == 0;
}

}  // namespace

void PrinterStatus::Install(pappl_pr_driver_data_t* data)
{
    data->status_cb = Update;
    data->identify_cb = Identify;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->has_supplies = true;
}

std::vector<pappl_supply_t> PrinterStatus::Supplies(pappl_printer_t* printer)
{
    Update(printer);
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
    const int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, supplies);
    return std::vector<pappl_supply_t>(supplies, supplies + count);
}

std::string PrinterStatus::RibbonName(const std::string& ribbon)
{
    std::string panels = ribbon;
    const size_t half = panels.find(kHalfPanel);
    if (half != std::string::npos) {
        // "ymckohalf" has "half" at position 5: the erase leaves "ymcko", which ends up as "YMCKO
        // half panel".
        panels.erase(half);
    }
    // toupper needs a value in the range of unsigned char, hence the lambda's parameter type.
    std::transform(panels.begin(), panels.end(), panels.begin(), [](unsigned char c) { return std::toupper(c); });
    return half != std::string::npos ? panels + " half panel" : panels;
}

pappl_supply_t PrinterStatus::RibbonSupply(const std::string& ribbon)
{
    pappl_supply_t supply{};
    snprintf(supply.description, sizeof supply.description, "Ribbon %s", RibbonName(ribbon).c_str());
    // The comparison is exact: "k" is black, other names count as multicolour.
    supply.color = ribbon == "k" ? PAPPL_SUPPLY_COLOR_BLACK : PAPPL_SUPPLY_COLOR_MULTIPLE;
    supply.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
    supply.is_consumed = true;
    supply.level = kUnknownLevel;
    return supply;
}

// PAPPL asks for the status of an idle printer before it answers for its
// attributes and before it shows its page. Setting the supplies marks the
// printer's state as changed, so they are only set when the ribbon setting
// changed.
bool PrinterStatus::Update(pappl_printer_t* printer)
{
    const std::string ribbon = RibbonSetting(printer);
    pappl_supply_t current[PAPPL_MAX_SUPPLY];
    const int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, current);
    if (ribbon.empty()) {
        if (count != 0) {
            papplPrinterSetSupplies(printer, 0, nullptr);
        }
        return true;
    }
    pappl_supply_t supply = RibbonSupply(ribbon);
    // With no supply stored yet, count is 0 and the right side, which reads current[0], is
    // skipped.
    if (count != 1 || !SameSupply(current[0], supply)) {
        papplPrinterSetSupplies(printer, 1, &supply);
    }
    return true;
}

void PrinterStatus::Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message)
{
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                    message != nullptr && *message != '\0' ? message : "(no message)");
}
