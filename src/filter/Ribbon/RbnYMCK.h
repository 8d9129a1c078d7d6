#pragma once
// YMCK ribbon: yellow, magenta and cyan dye panels plus the black resin panel.

#include "Ribbon/RbnType.h"

class RbnYMCK : public RbnType {
public:
    RbnYMCK(const JobInfo& job, std::unique_ptr<xImage> page);
    ~RbnYMCK() override = default;

    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
};
