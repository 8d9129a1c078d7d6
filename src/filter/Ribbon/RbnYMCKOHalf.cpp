#include "Ribbon/RbnYMCKOHalf.h"

RbnYMCKOHalf::RbnYMCKOHalf(const JobInfo& job, xImage* page) : RbnYMCKO(job, page) {}

bool RbnYMCKOHalf::PrintYMC()
{
    return PrintYMC(HalfPanelBand());
}
