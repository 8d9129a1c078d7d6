/*
 * Holds the model table as constants and answers lookups in it. FindModelTraits searches by number
 * and signals an unknown one with null; TraitsOf builds on it and puts a row in place of null, so
 * its callers need no check. The pointers and references handed out lead into the static table
 * itself: they stay valid for the whole run, and nobody frees them.
 */
#include "Job/ModelTraits.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr CardFormat kCR80 = {"cr80", 54.0, 85.6};
constexpr PixelSize kCard300 = {656, 1016};
// 8 pixels narrower than kCard300. VeltoRW takes it both as its page and as its rewritable area.
constexpr PixelSize kRewritableCard300 = {648, 1016};
// Not twice kCard300, which would be 1312 x 2032, so neither size can be derived from the other.
constexpr PixelSize kCard600 = {1324, 2112};
// The overlay covers the whole card at the same size on every model.
constexpr PixelSize kOverlay = {656, 1016};
constexpr PixelSize kNoRewritableArea = {0, 0};
constexpr int kBaseReplyLength = 8;
constexpr int kFramedReplyLength = 22;

// clang-format off
constexpr ModelTraits kModels[] = {
    // number, name, data folder, family, card,
    //   page, unit dpi, resolution rule, fixed dpi, ribbon row order, area commands,
    //   overlay printed, overlay, rewritable area, command set, reply length
    {PRINTER_VELTO, "Velto", "velto_driver/bin/", FAMILY_VELTO, kCR80,
     kCard300, 300, RESOLUTION_FROM_OPTIONS, 300, ROWS_BOTTOM_LINE_FIRST, true,
     true, kOverlay, kNoRewritableArea, COMMANDS_BASE, kBaseReplyLength},
    {PRINTER_VELTORW, "VeltoRW", "veltorw_driver/bin/", FAMILY_VELTORW, kCR80,
     kRewritableCard300, 300, RESOLUTION_FIXED, 300, ROWS_FIRST_LINE_FIRST, false,
     false, kOverlay, kRewritableCard300, COMMANDS_BASE, kBaseReplyLength},
    {PRINTER_PELLOR, "Pellor", "pellor_driver/bin/", FAMILY_VELTO, kCR80,
     kCard300, 300, RESOLUTION_FROM_OPTIONS, 300, ROWS_BOTTOM_LINE_FIRST, true,
     true, kOverlay, kNoRewritableArea, COMMANDS_BASE, kBaseReplyLength},
    {PRINTER_SARVO, "Sarvo", "sarvo_driver/bin/", FAMILY_VELTO, kCR80,
     kCard300, 300, RESOLUTION_FIXED, 300, ROWS_BOTTOM_LINE_FIRST, true,
     true, kOverlay, kNoRewritableArea, COMMANDS_BASE, kBaseReplyLength},
    {PRINTER_QUESSA, "Quessa", "quessa_driver/bin/", FAMILY_QUESSA, kCR80,
     kCard600, 600, RESOLUTION_FIXED, 600, ROWS_FIRST_LINE_FIRST, false,
     false, kOverlay, kNoRewritableArea, COMMANDS_BASE, kBaseReplyLength},
    {PRINTER_NIMSA, "Nimsa", "nimsa_driver/bin/", FAMILY_QUESSA, kCR80,
     kCard600, 600, RESOLUTION_FIXED, 600, ROWS_FIRST_LINE_FIRST, false,
     true, kOverlay, kNoRewritableArea, COMMANDS_FRAMED, kFramedReplyLength},
    {PRINTER_BRIMO, "Brimo", "cardbrimo_driver/bin/", FAMILY_BRIMO, kCR80,
     kCard300, 300, RESOLUTION_FROM_OPTIONS, 300, ROWS_BOTTOM_LINE_FIRST, true,
     true, kOverlay, kCard300, COMMANDS_BASE, kBaseReplyLength},
};
// clang-format on

}  // namespace

const ModelTraits* FindModelTraits(int number)
{
    // By reference, because the row's address is returned; a copy would be gone when the loop
    // ends.
    for (const ModelTraits& row : kModels) {
        if (row.number == number) {
            return &row;
        }
    }
    return nullptr;
}

const ModelTraits& TraitsOf(printer_e printer)
{
    const ModelTraits* row = FindModelTraits(printer);
    // The fallback goes by position: putting another model ahead of Velto changes it.
    return row != nullptr ? *row : kModels[0];
}

std::vector<const ModelTraits*> AllModelTraits()
{
    std::vector<const ModelTraits*> rows;
    for (const ModelTraits& row : kModels) {
        rows.push_back(&row);
    }
    return rows;
}

std::string PpdName(const ModelTraits& row)
{
    std::string name = row.name;
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}
