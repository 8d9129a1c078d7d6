#pragma once
// Velto, Pellor and Sarvo: the base steps, then the rows are flipped.

#include "Render/Render.h"

class RenderVelto : public Render {
public:
    explicit RenderVelto(const JobInfo& job);

    void RenderPage(xImage* image) override;
};
