/*
 * Runs the card sequences of Quessa: feed, then panels and a transfer for a side with ink, then
 * eject. StartCard and FinishCard enclose both the simplex and the duplex sequence. The first
 * command that reports failure ends the sequence with false, and the commands after it are not
 * sent.
 */
#include "Printer/PrinterQuessa.h"

#include "Command/CmdHandler.h"
#include "Log/Logger.h"
#include "Ribbon/RbnType.h"

namespace {
constexpr unsigned char CARD_TYPE_BEFORE_PRINT = 0;
constexpr unsigned char CARD_TYPE_AFTER_EJECT = 1;
}  // namespace

PrinterQuessa::PrinterQuessa(const JobInfo& job) : CardPrinter(job) {}

bool PrinterQuessa::StartCard()
{
    const bool reply = Reply();
    return m_pCmdHandler->wrFeedCard(reply, SEND_CARD_TYPE_0) &&
           m_pCmdHandler->wrCardType(m_jobInfo.CardType(), CARD_TYPE_BEFORE_PRINT, reply);
}

// The card type is sent a second time once the card is out, with the after-eject value; the &&
// keeps that order.
bool PrinterQuessa::FinishCard()
{
    const bool reply = Reply();
    return m_pCmdHandler->wrOutCard(reply) &&
           m_pCmdHandler->wrCardType(m_jobInfo.CardType(), CARD_TYPE_AFTER_EJECT, reply);
}

bool PrinterQuessa::PrintSimplex()
{
    if (!StartCard()) {
        return false;
    }
    if (HasInk(m_pRbnType[FRONT])) {
        LOGD("Ribbon front is valid");
        if (!m_pRbnType[FRONT]->SendOnePage() || !m_pCmdHandler->wrTransfer(Reply())) {
            return false;
        }
    }
    return FinishCard();
}

// A side without ink gets neither panels nor a transfer.
bool PrinterQuessa::PrintDuplexNormal()
{
    const bool reply = Reply();
    if (!StartCard()) {
        return false;
    }
    if (HasInk(m_pRbnType[FRONT])) {
        LOGD("Ribbon front is valid");
        if (!SendFront(m_pRbnType[FRONT]) || !m_pCmdHandler->wrTransfer(reply)) {
            return false;
        }
    }
    // The card is turned only for a back with ink; with a blank back it goes on to FinishCard
    // unturned.
    if (HasInk(m_pRbnType[BACK])) {
        LOGD("Ribbon back is valid");
        if (!m_pCmdHandler->wrReverseCard(reply) || !SendBack(m_pRbnType[BACK]) || !m_pCmdHandler->wrTransfer(reply)) {
            return false;
        }
    }
    return FinishCard();
}
