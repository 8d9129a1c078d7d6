#pragma once
// Velto, Pellor and Sarvo: the base steps alone; the page keeps its first line
// first (the card printer brings it into the ribbons' row order).

#include "Render/Render.h"

class RenderVelto : public Render {
public:
    explicit RenderVelto(const JobInfo& job);

    void RenderPage(xImage* image) override;
};
