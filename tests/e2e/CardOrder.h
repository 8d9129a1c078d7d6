#pragma once
// The command order of one card in the virtual printer's summary notation,
// built from the groups that make up a card: card movements, the panels of a
// side with ink, and the rewritable settings blocks.

#include <initializer_list>
#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "cardsim/Decoder.h"

namespace cardorder {

enum class Content {
    Ink,
    Blank
};

using Lines = std::vector<std::string>;

// One element of a card: a single command line or a group of lines.
struct Item {
    Item(const char* line) : lines{line} {}
    Item(Lines group) : lines(std::move(group)) {}
    Lines lines;
};

Lines Card(std::initializer_list<Item> items);

// The panels of one side whose colour and black panels all have ink, for the
// model and the ribbon value: area commands where the model sends them, the
// overlay where the ribbon has one and the model prints it.
Lines Panels(printer_e model, int ribbon);
// VeltoRW's settings block with the default settings.
Lines VeltoRWSettings();
// A Brimo rewritable side with the default settings: settings in rewritable
// mode, then the image to write and the erase mask.
Lines BrimoRW();

std::vector<Lines> CardSummaries(const cardsim::DecodeResult& decoded);
std::string DescribeViolations(const cardsim::DecodeResult& decoded);

// The elements of wanted that occur in lines in that order (all of wanted when it is a subsequence).
Lines Subsequence(const Lines& lines, const Lines& wanted);
// The lines that start with prefix.
Lines Matching(const Lines& lines, const std::string& prefix);

}  // namespace cardorder
