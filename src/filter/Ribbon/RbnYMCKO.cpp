#include "Ribbon/RbnYMCKO.h"

#include <cstring>

#include "Command/CmdHandler.h"
#include "Log/Logger.h"

RbnYMCKO::RbnYMCKO(const JobInfo& job, std::unique_ptr<xImage> page) : RbnType(job, std::move(page)) {}

void RbnYMCKO::CreateNormalPage()
{
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    YMCToOutputSize();
    KToOutputSize();
    ColorTransform();
    ExtractYMC();
    CreateOverlay();
}

void RbnYMCKO::CreateMonoPage()
{
    RbnType::CreateMonoPage();
    CreateOverlay();
}

void RbnYMCKO::CreateOverlay()
{
    // The overlay covers the whole card at the same size on every model.
    if (m_xImageO.Create(OVERLAY_WIDTH, OVERLAY_HEIGHT, 8)) {
        std::memset(m_xImageO.GetBits(), OVERLAY_LEVEL, m_xImageO.GetDataSize());
    }
}

bool RbnYMCKO::CombiMask(xImage* mask)
{
    if (mask == nullptr) {
        return false;
    }
    if (mask->GetWidth() != OVERLAY_WIDTH || mask->GetHeight() != OVERLAY_HEIGHT) {
        mask->Resample(OVERLAY_WIDTH, OVERLAY_HEIGHT, FILTER_BOX);
    }
    // No overlay over the rewritable area and its margin.
    const bool result = m_xImageO.CombiMask(mask, m_jobInfo.RWBrimoMarginOfNonErasable(), 0);
    // The printer flips the page after combining it with the same mask.
    m_xImageO.FlipVertical();
    return result;
}

bool RbnYMCKO::PrintO()
{
    const bool reply = m_jobInfo.Bidirection();
    if (m_jobInfo.Printer() == PRINTER_QUESSA) {
        return true;
    }
    if (m_pCmdHandler == nullptr) {
        LOGD("No command channel, panel not sent");
        return false;
    }
    if (!m_pCmdHandler->wrSetO(0, 0, OVERLAY_WIDTH, OVERLAY_HEIGHT, DPI_300X300, reply)) {
        return false;
    }
    return m_pCmdHandler->wrColor("OverCort", OVERLAY_WIDTH, OVERLAY_HEIGHT, 0, m_jobInfo.Ribbon(), m_xImageO.GetBits(),
                                  m_xImageO.GetDataSize(), reply, PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
}

bool RbnYMCKO::SendOnePage()
{
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK() && PrintO();
    }
    return PrintYMC() && PrintK() && PrintO();
}

bool RbnYMCKO::SendSplitFirstPart()
{
    return PrintYMC() && PrintO();
}

bool RbnYMCKO::SendSplitSecondPart()
{
    return PrintK();
}
