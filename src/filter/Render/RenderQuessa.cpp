/*
 * Adds only a log line; the base handles a null page.
 */
#include "Render/RenderQuessa.h"

#include "Log/Logger.h"

RenderQuessa::RenderQuessa(const JobInfo& job) : Render(job) {}

void RenderQuessa::RenderPage(xImage* image)
{
    LOGD("RenderQuessa render page");
    Render::RenderPage(image);
}
