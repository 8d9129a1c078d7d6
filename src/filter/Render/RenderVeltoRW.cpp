#include "Render/RenderVeltoRW.h"

#include "Log/Logger.h"

RenderVeltoRW::RenderVeltoRW(const JobInfo& job) : Render(job) {}

bool RenderVeltoRW::RenderPage(xImage* image)
{
    LOGD("RenderVeltoRW render page");
    return Render::RenderPage(image);
}
