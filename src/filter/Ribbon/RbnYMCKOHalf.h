#pragma once
// YMCKO ribbon whose colour panels cover at most half the card.

#include "Ribbon/RbnYMCKO.h"

class RbnYMCKOHalf : public RbnYMCKO {
public:
    RbnYMCKOHalf(const JobInfo& job, std::unique_ptr<xImage> page);
    ~RbnYMCKOHalf() override = default;

    using RbnYMCKO::PrintYMC;
    bool PrintYMC() override;
};
