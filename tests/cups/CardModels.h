#pragma once
// The card of every model of the model table: its raster size and resolution,
// as the filter expects them from CUPS's upstream filters.

#include <cardsim/Decoder.h>

#include <ostream>
#include <string>
#include <vector>

struct CardModel {
    std::string name;  // PPD file name without ".ppd"
    cardsim::Model model;
    int width;   // dots across the card
    int height;  // dots along the card
    int dpi;

    std::string PpdPath() const;
};

const std::vector<CardModel>& CardModels();

// Test listings name the model instead of dumping the parameter's bytes.
inline void PrintTo(const CardModel& card, std::ostream* out)
{
    *out << card.name;
}

// The card's dark mark, as fractions of the card from its top left corner,
// and a point far from it that stays blank.
struct CardSpot {
    double x;
    double y;
};
constexpr double kMarkLeft = 0.10, kMarkRight = 0.30, kMarkTop = 0.10, kMarkBottom = 0.25;
constexpr CardSpot kMarkCentre{0.20, 0.175};
constexpr CardSpot kBlankSpot{0.85, 0.85};
