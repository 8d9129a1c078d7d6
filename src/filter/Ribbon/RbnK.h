#pragma once
// K-only ribbon: the black panel alone, sent as the band of rows that hold ink.

#include "Ribbon/RbnType.h"

class RbnK : public RbnType {
public:
    RbnK(const JobInfo& job, std::unique_ptr<xImage> page);
    ~RbnK() override = default;

    void CreatePage() override;
    bool SendOnePage() override;
};
