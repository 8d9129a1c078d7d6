/*
 * Applies one erase pattern to both the page and the colour ribbon, so that they leave the same
 * area free. The constructor does the loading and shifting once.
 */
#include "Ribbon/RWBrimoAreaMask.h"

#include <string>

#include "Ribbon/RbnRW2.h"

namespace {
// Page pixels under the area become white: no colour is printed there.
constexpr unsigned char WHITE = 255;
}  // namespace

RWBrimoAreaMask::RWBrimoAreaMask(const JobInfo& job, unsigned width, unsigned height)
    : m_margin(job.RWBrimoMarginOfNonErasable())
{
    const std::string path = job.ConfigFolder() + RbnRW::GetEraseMask(job.RWErasing());
    RbnRW2::LoadAndFormatMask(path, &m_mask, width, height, job.RWBrimoHorOffsetOfErasable(),
                              job.RWBrimoVerOffsetOfErasable());
}

bool RWBrimoAreaMask::CoversWholeCard()
{
    return RbnType::IsWhite(&m_mask);
}

bool RWBrimoAreaMask::WhitenArea(xImage& page)
{
    // The margin is passed only here; the overlay call hands over the mask alone.
    return page.CombiMask(&m_mask, m_margin, WHITE);
}

bool RWBrimoAreaMask::ClearOverlay(RbnType& colour)
{
    return colour.CombiMask(&m_mask);
}
