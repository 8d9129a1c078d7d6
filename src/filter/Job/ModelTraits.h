#pragma once
// What the filter knows about each printer model, one row per model. Every
// model decision of the filter reads the model's row: which printer and
// renderer classes serve it (through its family), its page and panel sizes,
// its resolutions, its data folder, the row order its colour ribbons take, the
// commands it understands and the length of its replies.
//
// A new model of an existing family is one more row here, a block in the PPD
// driver file and its data folder; no other filter code changes. The Printer
// Application serves every row, and the tests take their model list from here.
//
// A row and its PPD are tied by two names: the model number (*cupsModelNumber,
// ModelNumber in the driver file) and the PPD's name, which is the row's name
// in lower case (PpdName: "Velto" is velto.ppd, PCFileName "velto.ppd" in the
// driver file).

#include <string>
#include <vector>

#include "Job/JobInfo.h"

// The families share one printer class and one renderer each.
enum model_family_e {
    FAMILY_VELTO,    // colour at 300 dpi across the card
    FAMILY_VELTORW,  // rewritable cards only
    FAMILY_QUESSA,   // colour at 600 dpi
    FAMILY_BRIMO,    // colour at 300 dpi plus a rewritable area on the same card
};

// Row order of an image: which line of the card lies in buffer row 0.
// A page goes through these stages:
// - the page loop builds it first line first (buffer row 0 is the first raster
//   line), and the renderer keeps that order;
// - the card printer brings it into its model's `ribbonRowOrder` right before
//   it creates the side's ribbon from it; the ribbons work in that order, and
//   a band's scan lines and area commands follow from it;
// - the rewritable area of a Brimo side is taken from the page before that,
//   first line first, as the rewritable ribbons take every page;
// - mask and pattern files (BMP) are read bottom line first and brought into
//   the order of the image they are laid on.
// Every change of order goes through RbnType::ToRowOrder.
enum row_order_e {
    ROWS_FIRST_LINE_FIRST,
    ROWS_BOTTOM_LINE_FIRST,
};

// How the PPD's resolution options apply to a model.
enum resolution_rule_e {
    RESOLUTION_FIXED,         // the fixed resolution of the row; the options are not read
    RESOLUTION_FROM_OPTIONS,  // 300 dpi across the card; ResolutionColor and ResolutionMono set the length
};

// The command set a model speaks.
enum command_set_e {
    COMMANDS_BASE,    // Marlo
    COMMANDS_FRAMED,  // TovinMarlo
};

struct PixelSize {
    int width;
    int height;
};

// The card a model prints on: its ISO/IEC 7810 format name, as media names
// carry it, and its size upright (the short side across).
struct CardFormat {
    const char* name;  // "cr80"
    double widthMm;
    double heightMm;
};

struct ModelTraits {
    // The PPD's model number (*cupsModelNumber); a `printer_e` value, and a
    // model added later needs no enumerator of its own.
    int number;
    const char* name;
    const char* dataFolder;  // below the model data root, ending in "/"
    model_family_e family;
    CardFormat card;
    // The standard page of the model at `unitDpi`; at other resolutions it
    // scales by whole multiples of the unit.
    PixelSize page;
    int unitDpi;
    resolution_rule_e resolutionRule;
    int fixedDpi;  // colour and mono resolution of a RESOLUTION_FIXED model
    // Row order of the page at the ribbon the card printer creates for a side.
    row_order_e ribbonRowOrder;
    // Whether each panel's data follows an area command (colour, black) that places it.
    bool sendsAreaCommands;
    bool printsOverlay;
    PixelSize overlay;     // the overlay panel, the whole card
    PixelSize rewritable;  // the rewritable area's image and erase mask; 0 x 0 without one
    command_set_e commandSet;
    int replyLength;  // bytes of one command reply
};

// The row of a model number; null for a number without a row.
const ModelTraits* FindModelTraits(int number);
// Every row, in table order.
std::vector<const ModelTraits*> AllModelTraits();
// The name of the model's PPD without ".ppd": its name in lower case ("velto").
std::string PpdName(const ModelTraits& row);
// The row of a model; a value without a row (only a forged number) answers with the first row.
const ModelTraits& TraitsOf(printer_e printer);
