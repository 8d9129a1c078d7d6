#pragma once
// What the virtual printer knows of each printer model, one row per model:
// every model decision of the decoder, the live printer and the previews reads
// the model's row. A model is one more row here; the table is the printer's own
// and shares nothing with the filter's.

#include <string>
#include <vector>

namespace cardsim {

// A printer model by its PPD model number. The enumerators name the models that
// code and tests pick by name; a row of the table needs no enumerator.
enum class Model {
    Velto = 1,
    VeltoRW = 2,
    Pellor = 3,
    Sarvo = 4,
    Quessa = 5,
    Nimsa = 6,
    Brimo = 7
};

enum class CommandLanguage {
    Base,    // ESC and FS commands, eight-byte replies
    Framed,  // card commands, status queries and panel headers inside frames (0xFE), framed replies
};

// The panels a model prints and how its cards are made; a row holds a set of them.
enum PanelFamily : unsigned {
    // Yellow, Magenta, Cyan and Black placed by area commands, stored bottom row
    // first; the card's height scales with the area's resolution mode.
    kDirectInk = 1u << 0,
    // Yellow, Magenta, Cyan and Black of the whole card side, without areas; card
    // type 0 after the feed, a transfer closes each side, card type 1 after the eject.
    kTransferInk = 1u << 1,
    // The overlay panel over the whole card, after its overlay area.
    kOverlay = 1u << 2,
    // Rewritable cards only: a card opens with the rewritable card type, carries
    // its settings and 1-bit image and erase data, and closes with the rewritable card out.
    kRewritableCard = 1u << 3,
    // A rewritable area on the colour card: settings between rewritable enter and
    // leave, then the write and erase bitmaps.
    kRewritableArea = 1u << 4,
};

struct DotSize {
    int width;
    int height;
};

struct ModelRow {
    Model model;
    const char* name;  // as the command line, device URIs and reports name the model
    // The card side at the ink panels' base resolution; on rewritable models
    // also the size of the write and erase bitmaps.
    DotSize card;
    DotSize overlay;  // the overlay panel: the whole card at 300 dpi
    CommandLanguage language;
    unsigned panels;  // PanelFamily values

    bool prints(PanelFamily family) const { return (panels & family) != 0; }
};

// Every row, in model number order.
const std::vector<ModelRow>& modelTable();
// The row of a model; a model without a row gets a row that prints nothing, so
// that every command of it is reported.
const ModelRow& modelRow(Model model);

// "velto", "veltorw", ...; "unknown" for a model without a row.
const char* modelName(Model model);
bool modelFromName(const std::string& name, Model& model);
bool modelFromNumber(int number, Model& model);
// The names of every row, "velto, veltorw, ...", for messages.
std::string modelNameList();

}  // namespace cardsim
