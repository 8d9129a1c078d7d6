#include "Ribbon/RbnYMCKHalf.h"

RbnYMCKHalf::RbnYMCKHalf(const JobInfo& job, xImage* page) : RbnYMCK(job, page) {}

bool RbnYMCKHalf::PrintYMC()
{
    return PrintYMC(HalfPanelBand());
}
