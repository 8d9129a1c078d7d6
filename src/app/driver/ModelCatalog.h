#pragma once
// One printer driver per row of the model table: its name, its PPD (the
// catalogue of its job options) and what the printer offers over IPP.

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "driver/VendorOption.h"

struct ModelTraits;

struct ModelDriver {
    const ModelTraits* traits = nullptr;
    std::string name;         // "corvale_velto"
    std::string description;  // "Corvale Velto"
    std::string ppdFile;      // "velto.ppd"
};

class ModelCatalog {
public:
    // Every model of the model table.
    static const std::vector<ModelDriver>& Drivers();
    // The driver of that name; null for an unknown name.
    static const ModelDriver* Find(const std::string& driverName);
    // The folder of the models' PPDs: CORVALE_PPD_DIR from the environment, or
    // the folder they are installed in.
    static std::string PpdFolder();
    static std::string PpdPath(const ModelDriver& driver);

    // The card size of the model in hundredths of millimetres: its standard
    // page at its unit resolution, rounded up so that the page at any of its
    // resolutions keeps every dot.
    static void CardSize(const ModelDriver& driver, int* width, int* length);
    // The margins of the card's bordered variant in hundredths of
    // millimetres: the page runs off the card by a little on each side (so
    // that full-bleed printing covers it), and within these margins lies the
    // card itself: 0.78 mm across and 0.22 mm along on a 300 dpi colour model.
    static void CardMargins(const ModelDriver& driver, int* leftRight, int* bottomTop);
    // The PWG name of the model's card ("om_cr80_55.55x86.03mm").
    static std::string CardMediaName(const ModelDriver& driver);
    // The card in words: "CR80 card, 86 × 54 mm".
    static std::string CardLabel(const ModelDriver& driver);
    // The resolution the printer is sent pages in.
    static int Resolution(const ModelDriver& driver);

    // Whether the model prints in colour: its PPD has a black-only colour
    // model beside the colour one (VeltoRW prints rewritable cards only).
    static bool PrintsColour(const ModelDriver& driver);

    // The vendor options of the model's PPD, read once; empty when the PPD
    // cannot be read.
    static const std::vector<VendorOption>& Options(const ModelDriver& driver);

    // Fills in the driver data and the vendor attributes of a printer of the
    // model; false when its PPD cannot be read.
    static bool Describe(const ModelDriver& driver, pappl_pr_driver_data_t* data, ipp_t** attrs);
};
