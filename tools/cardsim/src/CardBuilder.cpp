/*
 * Checks decoded commands against the card grammar and files them under the card and side they
 * belong to. In add(), describe() first writes the summary that later messages quote; then come
 * the model check, the order check and, for an attached panel, its placement and size checks.
 * m_state tells whether a card is open, while the area, transfer and rewritable flags describe the
 * current side. A broken rule records a violation and the work goes on, so one wrong command does
 * not hide later ones. finish() has to follow the last add(), since it reports what is still open.
 */
#include "CardBuilder.h"

namespace cardsim {

namespace {

// Serial start and card surface are not in this list, so the check for settings outside rewritable
// mode passes over them.
bool isSetting(CommandKind k)
{
    switch (k) {
    case CommandKind::RWCardType:
    case CommandKind::RWCardInput:
    case CommandKind::RWCardOutput:
    case CommandKind::RWPrintTemperature:
    case CommandKind::RWContrast:
    case CommandKind::RWPrintSpeed:
    case CommandKind::RWErasingTemperature:
        return true;
    default:
        return false;
    }
}

bool isArea(CommandKind k)
{
    return k == CommandKind::ColourArea || k == CommandKind::BlackArea || k == CommandKind::OverlayArea;
}

// An unknown name gets -1, which never exceeds the last rank, so checkPanelAgainstArea reports
// such a panel as out of order.
int colourRank(const std::string& name)
{
    if (name == "Yellow")
        return 0;
    if (name == "Magenta")
        return 1;
    if (name == "Cyan")
        return 2;
    return -1;
}

CommandKind areaKindOf(const std::string& name)
{
    if (name == "Black")
        return CommandKind::BlackArea;
    if (name == "OverCort")
        return CommandKind::OverlayArea;
    return CommandKind::ColourArea;
}

const char* areaName(CommandKind k)
{
    return k == CommandKind::BlackArea ? "black area" : k == CommandKind::OverlayArea ? "overlay area" : "colour area";
}

}  // namespace

CardBuilder::CardBuilder(Model model, DecodeResult& result) : m_row(modelRow(model)), m_result(result) {}

void CardBuilder::violation(std::size_t offset, const std::string& message)
{
    m_result.violations.push_back({offset, message});
    m_result.ok = false;
}

// Goes over the kind twice. The first switch names the commands that wait for a reply and clears
// awaitsReply for the rest; the second names the one-way commands that fell to that default. A new
// kind that expects a reply belongs in the first switch.
void CardBuilder::describe(Command& c) const
{
    c.awaitsReply = true;
    switch (c.kind) {
    case CommandKind::Status:
        c.summary = "status";
        break;
    case CommandKind::Feed:
        c.summary = "feed";
        break;
    case CommandKind::Turn:
        c.summary = "turn";
        break;
    case CommandKind::Eject:
        c.summary = "eject";
        break;
    case CommandKind::Transfer:
        c.summary = "transfer";
        break;
    case CommandKind::CardType:
        c.summary = "card type " + std::to_string(c.value);
        break;
    case CommandKind::ColourArea:
        c.summary = "colour area";
        break;
    case CommandKind::BlackArea:
        c.summary = "black area";
        break;
    case CommandKind::OverlayArea:
        c.summary = "overlay area";
        break;
    case CommandKind::Panel:
        c.summary = c.text;
        break;
    case CommandKind::RWEnter:
        c.summary = "rewritable enter";
        break;
    case CommandKind::RWLeave:
        c.summary = "rewritable leave";
        break;
    default:
        c.awaitsReply = false;
        break;
    }
    switch (c.kind) {
    case CommandKind::RWCardType:
        c.summary = "rewritable card type " + c.text;
        break;
    case CommandKind::RWCardInput:
        c.summary = "card input " + c.text;
        break;
    case CommandKind::RWCardOutput:
        c.summary = "card output " + c.text;
        break;
    case CommandKind::RWPrintTemperature:
        c.summary = "print temperature " + std::to_string(c.value);
        break;
    case CommandKind::RWContrast:
        c.summary = "contrast " + std::to_string(c.value);
        break;
    case CommandKind::RWPrintSpeed:
        c.summary = "print speed " + std::to_string(c.value);
        break;
    case CommandKind::RWErasingTemperature:
        c.summary = "erasing temperature " + std::to_string(c.value);
        break;
    case CommandKind::RWSerialStart:
        c.summary = "serial start";
        break;
    case CommandKind::RWCardSurface:
        c.summary = "card surface";
        break;
    case CommandKind::RWCardOut:
        c.summary = "rewritable card out";
        break;
    case CommandKind::RWImageData:
        c.summary = "image data";
        break;
    case CommandKind::RWEraseData:
        c.summary = "erase data";
        break;
    default:
        break;
    }
}

// Judges by the panel set of the model's row alone, not by the state of the card. All panels share
// one command kind, so the name decides: the two bitmaps need a rewritable area, OverCort an
// overlay, other names either kind of ink.
bool CardBuilder::allowedOnModel(const Command& c) const
{
    const bool inks = m_row.prints(kDirectInk) || m_row.prints(kTransferInk);
    const bool rewritableCard = m_row.prints(kRewritableCard);
    const bool rewritableArea = m_row.prints(kRewritableArea);
    switch (c.kind) {
    case CommandKind::Status:
        return true;
    case CommandKind::Feed:
    case CommandKind::Turn:
    case CommandKind::Eject:
        return inks;
    case CommandKind::Transfer:
    case CommandKind::CardType:
        return m_row.prints(kTransferInk);
    case CommandKind::ColourArea:
    case CommandKind::BlackArea:
        return m_row.prints(kDirectInk);
    case CommandKind::OverlayArea:
        return m_row.prints(kOverlay);
    case CommandKind::Panel:
        if (c.text == "WrBitMap" || c.text == "ErBitMap")
            return rewritableArea;
        if (c.text == "OverCort")
            return m_row.prints(kOverlay);
        return inks;
    case CommandKind::RWEnter:
    case CommandKind::RWLeave:
        return rewritableArea;
    case CommandKind::RWCardType:
    case CommandKind::RWPrintTemperature:
    case CommandKind::RWContrast:
    case CommandKind::RWPrintSpeed:
    case CommandKind::RWErasingTemperature:
        return rewritableCard || rewritableArea;
    // What remains, such as card input, rewritable card out and the image and erase data, is for
    // rewritable card models; a new kind without its own case lands here too.
    default:
        return rewritableCard;
    }
}

// Feed is exempt because it opens a card; on rewritable card models the rewritable card type does
// so as well. Card type 1 after an eject also comes without an open card, but checkOrder accepts
// it before asking here.
bool CardBuilder::needsCard(const Command& c) const
{
    if (c.kind == CommandKind::Status || c.kind == CommandKind::Feed)
        return false;
    return !(m_row.prints(kRewritableCard) && c.kind == CommandKind::RWCardType);
}

// Valid only once a card exists; openCard gives a card its first side before storing it, so there
// is a side to return.
Side& CardBuilder::currentSide()
{
    return m_result.cards.back().sides.back();
}

// The panel count and colour rank are not reset here: they are read only while an area is open,
// and takeArea sets both.
void CardBuilder::openCard(const Command& c)
{
    Card card;
    card.offset = c.offset;
    card.sides.push_back(Side());
    m_result.cards.push_back(card);
    m_state = State::InCard;
    m_side = 0;
    m_transferred = false;
    m_rwMode = false;
    m_hasArea = false;
    m_expectCardTypeOpen = m_row.prints(kTransferInk);
}

// Drops an open area without a report, so checkSideEnd has to run first.
void CardBuilder::closeCard()
{
    m_state = State::NoCard;
    m_hasArea = false;
    m_expectCardTypeOpen = false;
}

// Reports an area that ends without panels, at the offset of the area command itself. Clearing
// m_hasArea makes a repeated call do nothing, so any step that may end an area can call this
// without asking first.
void CardBuilder::areaFinished()
{
    if (m_hasArea && m_areaPanels == 0)
        violation(m_area.offset, std::string(areaName(m_area.kind)) + " is not followed by any of its panels");
    m_hasArea = false;
}

// Runs at a turn, at an eject or rewritable card out, when a new card opens over an open one, and
// at the end of the stream. The ending side must still be the current one, so callers switch sides
// or cards afterwards. Clearing m_rwMode keeps one missing leave from being reported again on the
// next side.
void CardBuilder::checkSideEnd(std::size_t offset)
{
    areaFinished();
    if (m_rwMode) {
        violation(offset, "rewritable mode entered but not left");
        m_rwMode = false;
    }
    // A side without panels needs no transfer, so a blank front with a printed back passes.
    if (m_row.prints(kTransferInk) && !currentSide().panels.empty() && !m_transferred)
        violation(offset, "side printed without a transfer");
}

void CardBuilder::add(Command cmd, Panel* panel)
{
    describe(cmd);
    if (!allowedOnModel(cmd))
        violation(cmd.offset, "\"" + cmd.summary + "\" is not a command of " + m_row.name);
    // In the framed language the card commands, the status query and the panel
    // headers travel in frames; the area commands and the rewritable commands do not.
    const bool mustBeFramed =
        m_row.language == CommandLanguage::Framed && !isArea(cmd.kind) && cmd.kind < CommandKind::RWCardType;
    // mustBeFramed rests on the declaration order of CommandKind: kinds before RWCardType, areas
    // aside, need the frame. Moving an enumerator across RWCardType changes this check.
    if (mustBeFramed && !cmd.framed)
        violation(cmd.offset, "\"" + cmd.summary + "\" must be sent in a frame on " + m_row.name);

    // A status query skips the card grammar, so polling between an eject and its card type 1
    // neither breaks the sequence nor shows up in the card's summary.
    const bool attached = cmd.kind != CommandKind::Status && checkOrder(cmd);
    if (attached && panel != nullptr) {
        // The command is appended only at the end of add(), so the present size is the index it
        // will get: with 5 commands stored, this panel belongs to index 5.
        panel->commandIndex = m_result.commands.size();
        placePanel(cmd, *panel);
    }
    if (attached)
        m_result.cards.back().summary.push_back(cmd.summary);
    m_result.summary.push_back(cmd.summary);
    m_result.commands.push_back(std::move(cmd));
}

bool CardBuilder::checkOrder(const Command& c)
{
    // The closing card type still counts towards the ejected card, which is the last in the list.
    // Any other command ends the wait with one violation and then goes through the normal rules,
    // so a feed here still opens the next card.
    if (m_state == State::AwaitCardTypeAfterEject) {
        if (c.kind == CommandKind::CardType && c.value == 1) {
            m_state = State::NoCard;
            return true;
        }
        violation(c.offset, "expected card type 1 after the eject, found \"" + c.summary + "\"");
        m_state = State::NoCard;
    }
    const bool rewritableCard = m_row.prints(kRewritableCard);
    const bool opens = c.kind == CommandKind::Feed || (rewritableCard && c.kind == CommandKind::RWCardType);
    if (opens) {
        // A card interrupted by a new opening has its last side checked but does not get complete
        // set; that happens only at an eject or rewritable card out.
        if (m_state == State::InCard) {
            violation(c.offset, "\"" + c.summary + "\" while the card opened at offset " +
                                    std::to_string(m_result.cards.back().offset) + " is still open");
            checkSideEnd(c.offset);
        }
        openCard(c);
        return true;
    }
    if (needsCard(c) && m_state != State::InCard) {
        violation(c.offset, "\"" + c.summary + "\" outside a card; a card opens with " +
                                (rewritableCard ? "the rewritable card type" : "feed"));
        // Returning false keeps the command out of the cards and leaves its panel unplaced, though
        // add() still lists the command itself.
        return false;
    }
    if (m_expectCardTypeOpen) {
        // Cleared before the test, so only the first command after the feed, status queries aside,
        // is held to this rule.
        m_expectCardTypeOpen = false;
        if (c.kind == CommandKind::CardType && c.value == 0)
            return true;
        violation(c.offset, "expected card type 0 after the feed, found \"" + c.summary + "\"");
    }
    switch (c.kind) {
    // Both valid places of a card type have returned above, so one that arrives here is out of
    // place whatever its value.
    case CommandKind::CardType:
        violation(c.offset, "\"" + c.summary + "\" out of place: card type 0 follows the feed, card type 1 the eject");
        break;
    case CommandKind::Turn:
        checkSideEnd(c.offset);
        // m_side still names the side that just ended. On a second turn the card gets no third
        // side; later panels join side 1.
        if (m_side == 1) {
            violation(c.offset, "second turn of the same card");
            break;
        }
        m_side = 1;
        m_transferred = false;
        m_result.cards.back().sides.push_back(Side());
        m_result.cards.back().sides.back().index = 1;
        break;
    case CommandKind::Transfer:
        areaFinished();
        if (currentSide().panels.empty())
            violation(c.offset, "transfer of a side without panels");
        else if (m_transferred)
            violation(c.offset, "second transfer of the same side");
        m_transferred = true;
        break;
    case CommandKind::Eject:
    case CommandKind::RWCardOut:
        checkSideEnd(c.offset);
        m_result.cards.back().complete = true;
        closeCard();
        // closeCard has just set NoCard, so the wait for card type 1 must be set after it.
        if (c.kind == CommandKind::Eject && m_row.prints(kTransferInk))
            m_state = State::AwaitCardTypeAfterEject;
        break;
    case CommandKind::ColourArea:
    case CommandKind::BlackArea:
    case CommandKind::OverlayArea:
        takeArea(c);
        break;
    case CommandKind::RWEnter:
    case CommandKind::RWLeave:
        areaFinished();
        // Enter is wrong when the mode is already on, leave when it is already off, hence the test
        // for equality: enter with m_rwMode true gives true == true, leave with it false gives
        // false == false.
        if ((c.kind == CommandKind::RWEnter) == m_rwMode)
            violation(c.offset, c.kind == CommandKind::RWEnter ? "rewritable mode entered twice"
                                                               : "rewritable leave without enter");
        m_rwMode = c.kind == CommandKind::RWEnter;
        break;
    default:
        if (m_row.prints(kRewritableArea) && isSetting(c.kind) && !m_rwMode)
            violation(c.offset, "\"" + c.summary + "\" outside rewritable mode (enter ... leave)");
        break;
    }
    return true;
}

void CardBuilder::takeArea(const Command& c)
{
    // Judges the previous area before its fields are overwritten. The rank of -1 set below lets
    // the new area begin with any colour, as Yellow already ranks 0.
    areaFinished();
    m_area = c;
    m_hasArea = true;
    m_areaPanels = 0;
    m_lastColourRank = -1;
}

void CardBuilder::placePanel(const Command& c, Panel& panel)
{
    if (m_transferred)
        violation(c.offset, "panel \"" + panel.name + "\" after the side's transfer");
    if (panel.name == "WrBitMap" || panel.name == "ErBitMap") {
        areaFinished();
        if (m_rwMode)
            violation(c.offset, "\"" + panel.name + "\" inside rewritable mode; it follows the leave");
        // Only the panel directly before it on the same side satisfies an erase bitmap; a write
        // bitmap on the other side, or one with an ink panel in between, does not.
        const std::vector<Panel>& done = currentSide().panels;
        const bool afterWrite = !done.empty() && done.back().name == "WrBitMap";
        if (panel.name == "ErBitMap" && !afterWrite)
            violation(c.offset, "erase bitmap without the write bitmap just before it");
        panel.cardWidth = m_row.card.width;
        panel.cardHeight = m_row.card.height;
        if (panel.width != panel.cardWidth || panel.height != panel.cardHeight || panel.top != 0 || panel.ribbon != 0)
            violation(c.offset, "\"" + panel.name + "\" is " + std::to_string(panel.width) + " x " +
                                    std::to_string(panel.height) + " at row " + std::to_string(panel.top) +
                                    " with ribbon " + std::to_string(panel.ribbon) + ", expected " +
                                    std::to_string(panel.cardWidth) + " x " + std::to_string(panel.cardHeight) +
                                    " at row 0 with ribbon 0");
    } else {
        placeInkPanel(c, panel);
    }
    // Moves the panel into the side, so the checks that read it have to come earlier.
    currentSide().panels.push_back(std::move(panel));
}

void CardBuilder::placeInkPanel(const Command& c, Panel& panel)
{
    const CommandKind areaKind = areaKindOf(panel.name);
    const bool overlay = areaKind == CommandKind::OverlayArea;
    const bool direct = m_row.prints(kDirectInk);
    // Comes before the size rules below because it copies the area's x and resolution mode into
    // the panel. Transfer ink needs no area, so there an ink panel merely ends one that is still
    // open.
    if (direct || overlay)
        checkPanelAgainstArea(c, panel, areaKind);
    else if (m_hasArea)
        areaFinished();

    panel.bottomRowFirst = direct;
    panel.cardWidth = overlay ? m_row.overlay.width : m_row.card.width;
    panel.cardHeight = overlay ? m_row.overlay.height : m_row.card.height;
    if (direct && !overlay) {
        // The area's resolution mode sets the rows per card: 2 doubles them, 4 makes them four times as many.
        const int mode = panel.dpiMode;
        // If the base height were 1000 rows, mode 2 would give 2000 and mode 4 would give 4000. In
        // mode 1 a black panel reaching row 1500 would give 3000, while one ending at row 1000
        // would keep 1000.
        const int baseHeight = m_row.card.height;
        panel.cardHeight = baseHeight * (mode == 2 ? 2 : mode == 4 ? 4 : 1);
        // A 900 dpi black panel travels with the 300 x 300 mode.
        if (areaKind == CommandKind::BlackArea && mode == 1 && panel.top + panel.height > baseHeight)
            panel.cardHeight = 3 * baseHeight;
    }
    checkGeometry(c, panel);
}

void CardBuilder::checkPanelAgainstArea(const Command& c, Panel& panel, CommandKind areaKind)
{
    // A panel that fails here does not count for the open area, which can therefore still be
    // reported as having no panels.
    if (!m_hasArea || m_area.kind != areaKind) {
        violation(c.offset, "panel \"" + panel.name + "\" without its " + areaName(areaKind) + " command before it");
        return;
    }
    ++m_areaPanels;
    panel.hasArea = true;
    panel.x = m_area.x;
    panel.dpiMode = m_area.value;
    if (panel.width != m_area.width || panel.height != m_area.height || panel.top != m_area.y)
        violation(c.offset, "panel \"" + panel.name + "\" is " + std::to_string(panel.width) + " x " +
                                std::to_string(panel.height) + " at row " + std::to_string(panel.top) + ", but its " +
                                areaName(areaKind) + " announced " + std::to_string(m_area.width) + " x " +
                                std::to_string(m_area.height) + " at row " + std::to_string(m_area.y));
    if (areaKind == CommandKind::ColourArea) {
        const int rank = colourRank(panel.name);
        // Gaps are allowed, repeats and steps back are not: Yellow then Cyan passes (2 > 0),
        // Yellow twice fails (0 <= 0), Cyan then Magenta fails (1 <= 2).
        if (rank <= m_lastColourRank)
            violation(c.offset,
                      "panel \"" + panel.name + "\" out of order; colour panels go Yellow, Magenta, Cyan, each once");
        m_lastColourRank = rank;
    } else if (m_areaPanels > 1) {
        violation(c.offset, "second \"" + panel.name + "\" panel for one " + areaName(areaKind));
    }
}

void CardBuilder::checkGeometry(const Command& c, const Panel& p)
{
    // An overlay has to match its full size at 0,0, while the ink panels further down only have to
    // stay within the card.
    if (p.name == "OverCort") {
        const DotSize& card = m_row.overlay;
        if (p.width != card.width || p.height != card.height || p.top != 0 || p.x != 0)
            violation(c.offset, "overlay panel is " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                                    " at " + std::to_string(p.x) + "," + std::to_string(p.top) +
                                    ", expected the whole card " + std::to_string(card.width) + " x " +
                                    std::to_string(card.height) + " at 0,0");
        if (p.hasArea && p.dpiMode != 1)
            violation(c.offset, "overlay area with resolution mode " + std::to_string(p.dpiMode) + ", expected 1");
        return;
    }
    // A band may touch the edge: at x 100 a width of 500 fits a card 600 wide, a width of 501 does
    // not.
    if (p.x + p.width > p.cardWidth || p.top + p.height > p.cardHeight)
        violation(c.offset, "panel \"" + p.name + "\" band " + std::to_string(p.width) + " x " +
                                std::to_string(p.height) + " at " + std::to_string(p.x) + "," + std::to_string(p.top) +
                                " does not fit the card of " + std::to_string(p.cardWidth) + " x " +
                                std::to_string(p.cardHeight));
}

// Setting NoCard at the end means that a second call finds nothing left to report.
void CardBuilder::finish(std::size_t end)
{
    if (m_state == State::AwaitCardTypeAfterEject)
        violation(end, "stream ends before the card type 1 that follows the eject");
    if (m_state == State::InCard) {
        checkSideEnd(end);
        violation(end, std::string("stream ends inside the card opened at offset ") +
                           std::to_string(m_result.cards.back().offset) + "; a card closes with " +
                           (m_row.prints(kRewritableCard) ? "the rewritable card out" : "eject"));
    }
    m_state = State::NoCard;
}

}  // namespace cardsim
