#include "Printer/PrinterVeltoRW.h"

#include "Command/CmdHandler.h"
#include "Ribbon/RbnType.h"

PrinterVeltoRW::PrinterVeltoRW(const JobInfo& job) : CardPrinter(job) {}

// The results are not consulted: the printer keeps its previous setting for a
// command it did not take. The contrast command carries the print temperature.
bool PrinterVeltoRW::PrintSettings()
{
    CmdHandler& channel = *m_pCmdHandler;
    channel.wRWCardType(m_jobInfo.RWCardType());
    channel.wRWCardInput(m_jobInfo.RWCardInput());
    channel.wRWCardOutput(m_jobInfo.RWCardOutput());
    channel.wRWPrintTemperature(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    channel.wRWContrast(static_cast<unsigned char>(m_jobInfo.RWPrtTemp()));
    channel.wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    channel.wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    channel.wRWSerialStart();
    channel.wRWSetCardSurface();
    return true;
}

// A blank page is written and erased like any other: there is no ink test.
bool PrinterVeltoRW::PrintSimplex()
{
    if (m_pRbnType[FRONT] == nullptr) {
        return false;
    }
    PrintSettings();
    if (!m_pRbnType[FRONT]->SendOnePage()) {
        return false;
    }
    return m_pCmdHandler->wRWCardOut();
}
