#include "Render/RenderQuessa.h"

#include "Log/Logger.h"

RenderQuessa::RenderQuessa(const JobInfo& job) : Render(job) {}

bool RenderQuessa::RenderPage(xImage* image)
{
    LOGD("RenderQuessa render page");
    return Render::RenderPage(image);
}
