/*
 * Limits the colour panels to HalfPanelBand; black and overlay stay whole.
 */
#include "Ribbon/RbnYMCKOHalf.h"

RbnYMCKOHalf::RbnYMCKOHalf(const JobInfo& job, std::unique_ptr<xImage> page) : RbnYMCKO(job, std::move(page)) {}

bool RbnYMCKOHalf::PrintYMC()
{
    return PrintYMC(HalfPanelBand());
}
