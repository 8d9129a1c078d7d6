/*
 * Moves one card through feed, print, optional turn and eject. The reply setting is fetched once
 * per card and goes with each movement command. The first step that fails ends the sequence, so no
 * eject follows it.
 */
#include "Printer/PrinterVelto.h"

#include "Command/CmdHandler.h"
#include "Log/Logger.h"
#include "Ribbon/RbnType.h"

PrinterVelto::PrinterVelto(const JobInfo& job) : CardPrinter(job) {}

bool PrinterVelto::PrintSimplex()
{
    const bool reply = Reply();
    if (!m_pCmdHandler->wrFeedCard(reply, SEND_CARD_TYPE_0)) {
        return false;
    }
    // A front without ink sends no panels, yet the card is still ejected.
    if (HasInk(m_pRbnType[FRONT]) && !m_pRbnType[FRONT]->SendOnePage()) {
        return false;
    }
    return m_pCmdHandler->wrOutCard(reply);
}

// The card is turned over only when the back has something to print.
bool PrinterVelto::PrintDuplexNormal()
{
    const bool reply = Reply();
    if (!m_pCmdHandler->wrFeedCard(reply, SEND_CARD_TYPE_0)) {
        return false;
    }
    if (HasInk(m_pRbnType[FRONT]) && !SendFront(m_pRbnType[FRONT])) {
        return false;
    }
    LOGD("m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[BACK].get()));
    if (HasInk(m_pRbnType[BACK])) {
        // The turn comes first, or the back panels would land on the front.
        if (!m_pCmdHandler->wrReverseCard(reply) || !SendBack(m_pRbnType[BACK])) {
            return false;
        }
    }
    return m_pCmdHandler->wrOutCard(reply);
}
