#pragma once
// The Printing Defaults page of a printer, in place of PAPPL's: the card, the
// colour mode and sides, and every vendor option in the words of the model's
// PPD with exactly the values it takes. Options that nothing in the card job
// follows (print quality, orientation, content optimisation, scaling) are not
// offered. A submitted form is checked before anything is saved: a value that
// is not one of its option's values is named in the page's banner and the
// defaults stay as they were.

#include <pappl/pappl.h>

#include <map>
#include <string>
#include <vector>

#include "VendorOption.h"

class PrinterDefaultsPage {
public:
    // Serves the printer's "/printing" page from here on.
    static void Install(pappl_system_t* system, pappl_printer_t* printer);
    // Installs the page from a thread of its own: PAPPL reports a new printer
    // while it holds the system's lock, which Install needs.
    static void InstallSoon(pappl_system_t* system, pappl_printer_t* printer);

    // The problems of submitted vendor values, one sentence each
    // ("Brightness, front: 99999 is not one of its values."); empty when every
    // value is one of its option's values. Options not submitted are left out.
    static std::vector<std::string> Problems(const std::vector<VendorOption>& options,
                                             const std::map<std::string, std::string>& form);

private:
    static bool Serve(pappl_client_t* client, void* printer);
};
