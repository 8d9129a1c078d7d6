/*
 * Logs the renderer, then leaves the null check and steps to Render.
 */
#include "Render/RenderVeltoRW.h"

#include "Log/Logger.h"

RenderVeltoRW::RenderVeltoRW(const JobInfo& job) : Render(job) {}

void RenderVeltoRW::RenderPage(xImage* image)
{
    LOGD("RenderVeltoRW render page");
    Render::RenderPage(image);
}
