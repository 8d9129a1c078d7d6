/*
 * A Brimo page logs two lines, this one and RenderVeltoRW's own.
 */
#include "Render/RenderBrimo.h"

#include "Log/Logger.h"

RenderBrimo::RenderBrimo(const JobInfo& job) : RenderVeltoRW(job) {}

void RenderBrimo::RenderPage(xImage* image)
{
    LOGD("RenderBrimo render page");
    RenderVeltoRW::RenderPage(image);
}
