/*
 * Prepares the colour and black panels as the base steps define them, then adds an overlay image
 * of one even level. Both page paths end in CreateOverlay, so CombiMask must come after CreatePage
 * and before the overlay is sent.
 */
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
    if (m_xImageO.Create(OverlayWidth(), OverlayHeight(), 8)) {
        std::memset(m_xImageO.GetBits(), OVERLAY_LEVEL, m_xImageO.GetDataSize());
    }
}

bool RbnYMCKO::CombiMask(xImage* mask)
{
    if (mask == nullptr) {
        return false;
    }
    // Scales the caller's mask in place, so it comes back at the overlay's size.
    if (mask->GetWidth() != OverlayWidth() || mask->GetHeight() != OverlayHeight()) {
        mask->Resample(OverlayWidth(), OverlayHeight(), FILTER_BOX);
    }
    // No overlay over the rewritable area and its margin. The mask lies first
    // line first, as the page did when the printer combined it with the same mask.
    const bool result = m_xImageO.CombiMask(mask, m_jobInfo.RWBrimoMarginOfNonErasable(), 0);
    // The overlay was even until now, so its row order starts to matter only here. Combining a
    // second mask would need the rows turned back first.
    ToRowOrder(m_xImageO, ROWS_FIRST_LINE_FIRST, PageRowOrder());
    return result;
}

// The overlay covers the whole card, at the model's overlay size.
unsigned RbnYMCKO::OverlayWidth() const
{
    return static_cast<unsigned>(m_jobInfo.Traits().overlay.width);
}

unsigned RbnYMCKO::OverlayHeight() const
{
    return static_cast<unsigned>(m_jobInfo.Traits().overlay.height);
}

bool RbnYMCKO::PrintO()
{
    const bool reply = m_jobInfo.Bidirection();
    // Tested before the channel, so a model without an overlay succeeds even with no handler.
    if (!m_jobInfo.Traits().printsOverlay) {
        return true;
    }
    if (!HasChannel()) {
        return false;
    }
    const auto width = static_cast<unsigned short>(OverlayWidth());
    const auto height = static_cast<unsigned short>(OverlayHeight());
    // Goes out at 300 x 300 whatever the panel modes are, and does not depend on
    // sendsAreaCommands.
    if (!m_pCmdHandler->wrSetO(0, 0, width, height, DPI_300X300, reply)) {
        return false;
    }
    return m_pCmdHandler->wrColor("OverCort", width, height, 0, m_jobInfo.Ribbon(), m_xImageO.GetBits(),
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
    // Here the overlay goes out with the colour, ahead of black; SendOnePage sends it last.
    return PrintYMC() && PrintO();
}

bool RbnYMCKO::SendSplitSecondPart()
{
    return PrintK();
}
