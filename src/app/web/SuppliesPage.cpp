/*
 * Writes a printer's supplies page as HTML, one table of four rows per supply. Serve takes the
 * list from PrinterStatus, and ShowSupply turns each entry into words through the helpers and
 * sends them with Row. An empty list stands for a printer without a ribbon and gets a single
 * sentence instead.
 */
#include "web/SuppliesPage.h"

#include <string>
#include <vector>

#include "driver/PrinterStatus.h"

namespace {

// IPP's level for a supply whose remaining amount is not known.
const int kUnknownLevel = -2;

void Row(pappl_client_t* client, const char* label, const std::string& value)
{
    // PAPPL's printf escapes HTML characters in %s arguments, so a value containing < or & shows
    // as text.
    papplClientHTMLPrintf(client, "              <tr><th>%s:</th><td>%s</td></tr>\n", label, value.c_str());
}

std::string LevelWords(const pappl_supply_t& supply)
{
    // Any negative level counts as unknown, -3 as well as -2; 0 is a real level and gives "0%".
    if (supply.level == kUnknownLevel || supply.level < 0) {
        return "Unknown: the printer does not report how much of it is left";
    }
    return std::to_string(supply.level) + "%";
}

const char* TypeWords(pappl_supply_type_t type)
{
    return type == PAPPL_SUPPLY_TYPE_INK_RIBBON ? "Ink ribbon" : "Other";
}

const char* ColourWords(pappl_supply_color_t colour)
{
    switch (colour) {
    case PAPPL_SUPPLY_COLOR_BLACK:
        return "Black";
    case PAPPL_SUPPLY_COLOR_MULTIPLE:
        return "Several colours";
    default:
        return "One colour";
    }
}

void ShowSupply(pappl_client_t* client, const pappl_supply_t& supply)
{
    papplClientHTMLPuts(client, "          <table class=\"form\" summary=\"Supplies\">\n            <tbody>\n");
    Row(client, "Supply", supply.description);
    Row(client, "Type", TypeWords(supply.type));
    Row(client, "Colours", ColourWords(supply.color));
    Row(client, "Level", LevelWords(supply));
    papplClientHTMLPuts(client, "            </tbody>\n          </table>\n");
}

}  // namespace

void SuppliesPage::Serve(pappl_client_t* client, pappl_printer_t* printer)
{
    const std::vector<pappl_supply_t> supplies = PrinterStatus::Supplies(printer);
    // The header opens the page and the footer at the end closes it, so both branches below must
    // run on to the footer. Refresh 0 means no automatic reload.
    papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
    if (supplies.empty()) {
        papplClientHTMLPuts(client, "          <p>This printer uses no ribbon: it writes on rewritable cards.</p>\n");
    } else {
        for (const pappl_supply_t& supply : supplies) {
            ShowSupply(client, supply);
        }
        char defaultsPath[1024];
        papplPrinterGetPath(printer, "printing", defaultsPath, sizeof defaultsPath);
        papplClientHTMLPrintf(client,
                              "          <p>The ribbon is the one the printer is set up for (Ribbon, in <a "
                              "href=\"%s\">Printing Defaults</a>): the printer reports neither the ribbon that is "
                              "loaded nor the panels left on it.</p>\n",
                              defaultsPath);
    }
    papplClientHTMLPrinterFooter(client);
}
