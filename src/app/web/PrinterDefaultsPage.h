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

#include "driver/VendorOption.h"

// The page is registered in the place of PAPPL's when the printer is created
// (PrinterPages).
class PrinterDefaultsPage {
public:
    // Serves the page of `printer` to a client.
    static bool Serve(pappl_client_t* client, void* printer);

    // The problems of submitted vendor values, one sentence each
    // ("Brightness, front: 99999 is not one of its values."); empty when every
    // value is one of its option's values. Options not submitted are left out.
    static std::vector<std::string> Problems(const std::vector<VendorOption>& options,
                                             const std::map<std::string, std::string>& form);
};
