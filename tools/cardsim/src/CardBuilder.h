#pragma once
// Card-level grammar: groups decoded commands into cards, sides and panels,
// ties panels to their area commands, checks what each model may send and in
// which order, and writes the summary lines.

#include "cardsim/Decoder.h"

namespace cardsim {

class CardBuilder {
public:
    CardBuilder(Model model, DecodeResult& result);

    // Takes one byte-level valid command (and its panel, for panel and image data).
    void add(Command cmd, Panel* panel);
    // End of stream at offset end.
    void finish(std::size_t end);

private:
    enum class State {
        NoCard,
        InCard,
        AwaitCardTypeAfterEject
    };

    void describe(Command& cmd) const;
    bool allowedOnModel(const Command& cmd) const;
    void openCard(const Command& cmd);
    void closeCard();
    // Applies the card grammar; true when the command belongs to the current card.
    bool checkOrder(const Command& cmd);
    void checkSideEnd(std::size_t offset);
    void takeArea(const Command& cmd);
    void placePanel(const Command& cmd, Panel& panel);
    void placeInkPanel(const Command& cmd, Panel& panel);
    void checkPanelAgainstArea(const Command& cmd, Panel& panel, CommandKind areaKind);
    void checkGeometry(const Command& cmd, const Panel& panel);
    void areaFinished();
    bool needsCard(const Command& cmd) const;
    Side& currentSide();
    void violation(std::size_t offset, const std::string& message);

    const ModelRow& m_row;
    DecodeResult& m_result;
    State m_state = State::NoCard;
    int m_side = 0;
    bool m_expectCardTypeOpen = false;  // transfer printing: card type 0 must follow the feed
    bool m_transferred = false;         // a transfer closed the current side
    bool m_rwMode = false;              // between rewritable enter and leave (rewritable area)
    bool m_hasArea = false;
    Command m_area;
    int m_areaPanels = 0;
    int m_lastColourRank = -1;  // Yellow 0, Magenta 1, Cyan 2 within the colour area
};

}  // namespace cardsim
