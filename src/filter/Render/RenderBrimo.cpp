#include "Render/RenderBrimo.h"

#include "Log/Logger.h"

RenderBrimo::RenderBrimo(const JobInfo& job) : RenderVeltoRW(job) {}

bool RenderBrimo::RenderPage(xImage* image)
{
    LOGD("RenderBrimo render page");
    return RenderVeltoRW::RenderPage(image);
}
