#pragma once
// VeltoRW: the base steps alone.

#include "Render/Render.h"

class RenderVeltoRW : public Render {
public:
    explicit RenderVeltoRW(const JobInfo& job);

    void RenderPage(xImage* image) override;
};
