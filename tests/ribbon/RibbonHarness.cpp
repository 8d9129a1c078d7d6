/*
 * Plays the part of the print job around a single ribbon side: it issues the card movements for
 * the model, lets the ribbon send its data between them, and decodes the bytes captured from
 * stdout. The accessors then read the first side of the first decoded card.
 */
#include "RibbonHarness.h"

#include "Command/CmdHandler.h"
#include "Command/StdioChannel.h"
#include "TestSupport.h"

namespace testsupport {

namespace {

bool IsQuessaFamily(printer_e model)
{
    return model == PRINTER_QUESSA || model == PRINTER_NIMSA;
}

bool SendPart(RbnType& ribbon, SendWhat what)
{
    switch (what) {
    case SendWhat::SplitFirst:
        return ribbon.SendSplitFirstPart();
    case SendWhat::SplitSecond:
        return ribbon.SendSplitSecondPart();
    default:
        return ribbon.SendOnePage();
    }
}

}  // namespace

const std::vector<cardsim::Panel>& SentSide::panels() const
{
    // A static empty list keeps the returned reference valid when nothing was decoded.
    static const std::vector<cardsim::Panel> none;
    if (decoded.cards.empty() || decoded.cards[0].sides.empty()) {
        return none;
    }
    return decoded.cards[0].sides[0].panels;
}

std::vector<std::string> SentSide::panelNames() const
{
    std::vector<std::string> names;
    for (const cardsim::Panel& p : panels()) {
        names.push_back(p.name);
    }
    return names;
}

// Returns the first panel of that name; the pointer refers into this SentSide and is valid only
// while it lives.
const cardsim::Panel* SentSide::panel(const std::string& name) const
{
    for (const cardsim::Panel& p : panels()) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

const std::vector<std::string>& SentSide::summary() const
{
    static const std::vector<std::string> none;
    return decoded.cards.empty() ? none : decoded.cards[0].summary;
}

SentSide SendSide(printer_e model, RbnType& ribbon, SendWhat what)
{
    StdioChannel handlerStdio;
    CmdHandler handler(model, handlerStdio);
    ribbon.SetCmdHandler(&handler);
    SentSide side;
    StdoutCapture capture;
    if (model == PRINTER_VELTORW) {
        handler.wRWCardType(RW_CARD_MBLACK);
        side.result = SendPart(ribbon, what);
        handler.wRWCardOut();
    } else {
        handler.wFeedCard(SEND_CARD_TYPE_0);
        if (IsQuessaFamily(model)) {
            handler.wCardType(CARD_TYPE_0, 0);
        }
        side.result = SendPart(ribbon, what);
        // The transfer is issued only after a successful send of a side the ribbon reports as
        // valid; the card is ejected either way.
        if (IsQuessaFamily(model) && side.result && ribbon.SideVaild()) {
            handler.wTransfer();
        }
        handler.wOutCard();
        if (IsQuessaFamily(model)) {
            handler.wCardType(CARD_TYPE_0, 1);
        }
    }
    const std::vector<uint8_t> bytes = capture.Finish();
    // The handler is local, so the ribbon, which outlives this call, must not keep its address.
    ribbon.SetCmdHandler(nullptr);
    cardsim::DecodeOptions options;
    options.firstSequence = -1;  // the frame counter runs for the whole process
    // The cast goes through int, so both enums must use the same number for a model.
    side.decoded = cardsim::decode(bytes, static_cast<cardsim::Model>(static_cast<int>(model)), options);
    for (const cardsim::Violation& v : side.decoded.violations) {
        side.violations.push_back(std::to_string(v.offset) + ": " + v.message);
    }
    return side;
}

}  // namespace testsupport
