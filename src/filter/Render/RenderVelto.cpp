#include "Render/RenderVelto.h"

#include "Image/ximage.h"
#include "Log/Logger.h"

RenderVelto::RenderVelto(const JobInfo& job) : Render(job) {}

void RenderVelto::RenderPage(xImage* image)
{
    LOGD("RenderVelto render page");
    if (image == nullptr) {
        return;
    }
    Render::RenderPage(image);
    // These printers take the page bottom line first; the card printer turns
    // the rows over when it creates the side's ribbon.
    LOGD("Printer is Velto, need to filp vertical");
}
