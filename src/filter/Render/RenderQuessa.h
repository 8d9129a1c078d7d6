#pragma once
// Quessa and Nimsa: the base steps alone.

#include "Render/Render.h"

class RenderQuessa : public Render {
public:
    explicit RenderQuessa(const JobInfo& job);

    void RenderPage(xImage* image) override;
};
