/*
 * Takes black from the page first, then scales and colour-converts the page before extracting the
 * dyes. Split printing sends colour and black in separate calls.
 */
#include "Ribbon/RbnYMCK.h"

RbnYMCK::RbnYMCK(const JobInfo& job, std::unique_ptr<xImage> page) : RbnType(job, std::move(page)) {}

void RbnYMCK::CreateNormalPage()
{
    // Black leaves the page at the rendered size, before any resampling.
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    YMCToOutputSize();
    KToOutputSize();
    ColorTransform();
    ExtractYMC();
}

bool RbnYMCK::SendOnePage()
{
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK();
    }
    return PrintYMC() && PrintK();
}

bool RbnYMCK::SendSplitFirstPart()
{
    return PrintYMC();
}

bool RbnYMCK::SendSplitSecondPart()
{
    return PrintK();
}
