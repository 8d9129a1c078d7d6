#include "Ribbon/RbnK.h"

RbnK::RbnK(const JobInfo& job, std::unique_ptr<xImage> page) : RbnType(job, std::move(page)) {}

void RbnK::CreatePage()
{
    // A black-only ribbon always takes the monochrome preparation.
    CreateMonoPage();
}

bool RbnK::SendOnePage()
{
    if (IsWhite(&m_xImageK)) {
        return true;
    }
    // Only the scan lines that hold ink are sent, always at full width.
    const tagXRECT ink = m_xImageK.GetValidRect(true);
    const int height = static_cast<int>(m_xImageK.GetHeight());
    const tagXRECT band = {0, BandTopOnCard(ink.top, ink.bottom, height), static_cast<int32_t>(m_xImageK.GetWidth()),
                           ink.bottom - ink.top + 1};
    return PrintK(band);
}
