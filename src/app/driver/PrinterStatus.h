#pragma once
// What a card printer shows besides its jobs: its supply, and its answer to
// Identify-Printer.
//
// The supply is the ribbon the printer is set up for, its "rbn" default: the
// printers report neither the ribbon that is loaded nor how many panels are
// left, so the level is unknown. A model without ribbons (rewritable cards)
// has no supply. Every printer has a Supplies page (SuppliesPage.h), which
// PAPPL advertises in printer-supply-info-uri.
//
// The printers have no display, light or sound that the command language can
// drive, so Identify-Printer shows its message in the printer's log, which
// the web interface shows. (PAPPL 1.3.1 leaves identify-printer-requested out
// of printer-state-reasons, so it cannot show there.)

#include <pappl/pappl.h>

#include <string>
#include <vector>

class PrinterStatus {
public:
    // Sets a driver's status and identify callbacks, its identify actions,
    // and that its printers have a Supplies page.
    static void Install(pappl_pr_driver_data_t* data);

    // The printer's supplies, as its ribbon setting is now: none or one.
    static std::vector<pappl_supply_t> Supplies(pappl_printer_t* printer);

    // The supply of a printer whose "rbn" default is `ribbon` ("ymcko", "k").
    static pappl_supply_t RibbonSupply(const std::string& ribbon);
    // "ymckohalf" -> "YMCKO half panel", "k" -> "K".
    static std::string RibbonName(const std::string& ribbon);

private:
    static bool Update(pappl_printer_t* printer);
    static void Identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);
};
