/*
 * Holds the fixed table of printer models and looks rows up by model, name or number. Lookups scan
 * the table from the top, and the references handed out point to static data that callers don't
 * own. The table is built at program start, so static initializers in other source files must not
 * rely on it.
 */
#include "cardsim/ModelTable.h"

namespace cardsim {

namespace {

constexpr DotSize kCard300 = {656, 1016};
constexpr DotSize kRewritableCard300 = {648, 1016};
// Not exactly twice kCard300, which would be 1312 x 2032, so positions can't be converted by
// doubling.
constexpr DotSize kCard600 = {1324, 2112};
constexpr DotSize kNoOverlay = {0, 0};

// clang-format off
const std::vector<ModelRow> kRows = {
    // model, name, card, overlay, command language, panel families
    {Model::Velto, "velto", kCard300, kCard300, CommandLanguage::Base, kDirectInk | kOverlay},
    {Model::VeltoRW, "veltorw", kRewritableCard300, kNoOverlay, CommandLanguage::Base, kRewritableCard},
    {Model::Pellor, "pellor", kCard300, kCard300, CommandLanguage::Base, kDirectInk | kOverlay},
    {Model::Sarvo, "sarvo", kCard300, kCard300, CommandLanguage::Base, kDirectInk | kOverlay},
    {Model::Quessa, "quessa", kCard600, kNoOverlay, CommandLanguage::Base, kTransferInk},
    {Model::Nimsa, "nimsa", kCard600, kCard300, CommandLanguage::Framed, kTransferInk | kOverlay},
    {Model::Brimo, "brimo", kCard300, kCard300, CommandLanguage::Base, kDirectInk | kOverlay | kRewritableArea},
};
// clang-format on

const ModelRow* findRow(Model model)
{
    for (const ModelRow& row : kRows) {
        if (row.model == model)
            return &row;
    }
    return nullptr;
}

}  // namespace

const std::vector<ModelRow>& modelTable()
{
    return kRows;
}

// An unlisted model yields a row named "unknown" with zero sizes, so callers need no null check
// but must expect a width of 0.
const ModelRow& modelRow(Model model)
{
    static const ModelRow kUnknown = {Model(0), "unknown", kNoOverlay, kNoOverlay, CommandLanguage::Base, 0};
    const ModelRow* row = findRow(model);
    return row != nullptr ? *row : kUnknown;
}

const char* modelName(Model model)
{
    return modelRow(model).name;
}

// The match is exact, including case: "velto" is found, "Velto" is not. On failure model keeps its
// value.
bool modelFromName(const std::string& name, Model& model)
{
    for (const ModelRow& row : kRows) {
        if (name == row.name) {
            model = row.model;
            return true;
        }
    }
    return false;
}

bool modelFromNumber(int number, Model& model)
{
    const ModelRow* row = findRow(static_cast<Model>(number));
    if (row != nullptr)
        model = row->model;
    return row != nullptr;
}

std::string modelNameList()
{
    std::string list;
    // Gives "velto, veltorw, pellor" and so on, in table order.
    for (const ModelRow& row : kRows)
        list += (list.empty() ? "" : ", ") + std::string(row.name);
    return list;
}

}  // namespace cardsim
