#include "Printer/PrinterBrimo.h"

#include <memory>
#include <utility>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"
#include "Ribbon/RbnRW2.h"

namespace {
// Print-area values of a side: colour panels then rewritable area, colour only, rewritable only.
constexpr int AREA_COLOUR_AND_RW = 0;
constexpr int AREA_COLOUR = 1;
constexpr int AREA_RW = 2;

bool PrintsColour(int area)
{
    return area == AREA_COLOUR_AND_RW || area == AREA_COLOUR;
}
bool PrintsRewritable(int area)
{
    return area == AREA_COLOUR_AND_RW || area == AREA_RW;
}
}  // namespace

PrinterBrimo::PrinterBrimo(const JobInfo& job) : CardPrinter(job) {}

// Each page yields two ribbons for its side: the rewritable one from an
// untouched copy of the page, and the colour one from the page kept off the
// rewritable area and its margin, so no colour lands there.
bool PrinterBrimo::SetRibbon(std::unique_ptr<xImage> page)
{
    if (!page) {
        return false;
    }
    m_pRbnType2[m_jobInfo.Side()] = CreateRewritableRibbon(*page);

    RWBrimoAreaMask area(m_jobInfo, page->GetWidth(), page->GetHeight());
    WarnIfNoColourArea(area);
    area.WhitenArea(*page);

    std::unique_ptr<RbnType> colour = CreateSideRibbon(std::move(page));
    if (!colour) {
        return false;
    }
    PrepareRibbon(*colour);
    area.ClearOverlay(*colour);
    m_pRbnType[m_jobInfo.Side()] = std::move(colour);
    return true;
}

std::unique_ptr<RbnType> PrinterBrimo::CreateRewritableRibbon(xImage& page)
{
    std::unique_ptr<RbnType> rewritable = RbnRW2::FromCopyOf(m_jobInfo, page);
    PrepareRibbon(*rewritable);
    return rewritable;
}

// An all-black area mask makes the whole card rewritable: the side's colour
// panels stay empty, which the user must hear about rather than find a card
// without colour.
void PrinterBrimo::WarnIfNoColourArea(RWBrimoAreaMask& area) const
{
    const bool front = m_jobInfo.Side() == FRONT;
    const int printArea = front ? m_jobInfo.RWBrimoPrintArea() : m_jobInfo.RWBrimoPrintAreaB();
    if (!PrintsColour(printArea) || !area.CoversWholeCard()) {
        return;
    }
    const char* side = front ? "front" : "back";
    const char* option = front ? "Erase" : "EraseBack";
    LOGE("Page %d (%s): the rewritable area covers the whole card, no colour is printed", m_jobInfo.CurrentPage(),
         side);
    CupsReport::Warning("Page %d (%s): the rewritable area covers the whole card, so no colour is printed; "
                        "choose the erase pattern of the card stock (%s)",
                        m_jobInfo.CurrentPage(), side, option);
}

// Results are not consulted by the callers: a rewritable side is sent even
// when a setting did not reach the printer.
bool PrinterBrimo::PrintSettings()
{
    const bool reply = Reply();
    CmdHandler& channel = *m_pCmdHandler;
    channel.wrRWEnter(reply);
    channel.wRWCardType(m_jobInfo.RWCardType());
    channel.wRWPrintTemperature(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    channel.wRWContrast(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    channel.wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    channel.wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    channel.wrRWLeave(reply);
    return true;
}

bool PrinterBrimo::PrintVelto()
{
    if (!HasInk(m_pRbnType[FRONT])) {
        return true;
    }
    return m_pRbnType[FRONT]->SendOnePage();
}

bool PrinterBrimo::PrintRW()
{
    if (m_pRbnType2[FRONT] == nullptr) {
        return false;
    }
    PrintSettings();
    return m_pRbnType2[FRONT]->SendOnePage();
}

bool PrinterBrimo::PrintVeltoFront()
{
    if (HasInk(m_pRbnType[FRONT]) && !SendFront(m_pRbnType[FRONT])) {
        return false;
    }
    LOGD("m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[BACK].get()));
    return true;
}

bool PrinterBrimo::PrintRWFront()
{
    if (m_pRbnType2[FRONT] == nullptr) {
        return false;
    }
    PrintSettings();
    if (!SendFront(m_pRbnType2[FRONT])) {
        return false;
    }
    LOGD("m_pRbnType2[BACK] is %p", static_cast<void*>(m_pRbnType2[BACK].get()));
    return true;
}

bool PrinterBrimo::PrintVeltoBack()
{
    if (!HasInk(m_pRbnType[BACK])) {
        return true;
    }
    return SendBack(m_pRbnType[BACK]);
}

bool PrinterBrimo::PrintRWBack()
{
    if (m_pRbnType2[BACK] == nullptr) {
        return false;
    }
    PrintSettings();
    return SendBack(m_pRbnType2[BACK]);
}

bool PrinterBrimo::PrintFrontAreas(int area)
{
    switch (area) {
    case AREA_COLOUR_AND_RW:
        return PrintVelto() && PrintRW();
    case AREA_COLOUR:
        return PrintVelto();
    case AREA_RW:
        return PrintRW();
    default:
        return true;
    }
}

bool PrinterBrimo::PrintSimplex()
{
    const bool reply = Reply();
    if (!m_pCmdHandler->wrFeedCard(reply, SEND_CARD_TYPE_0)) {
        return false;
    }
    if (!PrintFrontAreas(m_jobInfo.RWBrimoPrintArea())) {
        return false;
    }
    return m_pCmdHandler->wrOutCard(reply);
}

// The card is always turned, whatever the back holds.
bool PrinterBrimo::PrintDuplexNormal()
{
    const bool reply = Reply();
    const int frontArea = m_jobInfo.RWBrimoPrintArea();
    const int backArea = m_jobInfo.RWBrimoPrintAreaB();
    if (!m_pCmdHandler->wrFeedCard(reply, SEND_CARD_TYPE_0)) {
        return false;
    }
    if (PrintsColour(frontArea) && !PrintVeltoFront()) {
        return false;
    }
    if (PrintsRewritable(frontArea) && !PrintRWFront()) {
        return false;
    }
    if (!m_pCmdHandler->wrReverseCard(reply)) {
        return false;
    }
    if (PrintsColour(backArea) && !PrintVeltoBack()) {
        return false;
    }
    if (PrintsRewritable(backArea) && !PrintRWBack()) {
        return false;
    }
    return m_pCmdHandler->wrOutCard(reply);
}
