/*
 * Limits the colour panels to HalfPanelBand; black still goes out whole.
 */
#include "Ribbon/RbnYMCKHalf.h"

RbnYMCKHalf::RbnYMCKHalf(const JobInfo& job, std::unique_ptr<xImage> page) : RbnYMCK(job, std::move(page)) {}

bool RbnYMCKHalf::PrintYMC()
{
    return PrintYMC(HalfPanelBand());
}
