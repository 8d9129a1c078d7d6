#pragma once
// Print documents of a card's size: white, with one black mark (CardModels.h).

#include "CardModels.h"

#include <string>

class CardDocument {
public:
    // A PNG of the card's dots with the card's resolution; false if it could not be written.
    static bool WritePng(const CardModel& card, const std::string& path);
    // A one-page PostScript document whose page is the card.
    static bool WritePostScript(const CardModel& card, const std::string& path);
};
