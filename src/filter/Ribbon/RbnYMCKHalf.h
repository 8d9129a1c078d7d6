#pragma once
// YMCK ribbon whose colour panels cover at most half the card.

#include "Ribbon/RbnYMCK.h"

class RbnYMCKHalf : public RbnYMCK {
public:
    RbnYMCKHalf(const JobInfo& job, std::unique_ptr<xImage> page);
    ~RbnYMCKHalf() override = default;

    using RbnYMCK::PrintYMC;
    bool PrintYMC() override;
};
