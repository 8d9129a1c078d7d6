#pragma once
// Brimo: the VeltoRW steps.

#include "Render/RenderVeltoRW.h"

class RenderBrimo : public RenderVeltoRW {
public:
    explicit RenderBrimo(const JobInfo& job);

    void RenderPage(xImage* image) override;
};
