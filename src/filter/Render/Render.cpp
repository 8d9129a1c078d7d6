/*
 * Brings a rendered page into the form the printer model expects, working in place on an image the
 * caller owns. RenderPage stores the pointer that the later steps share, then runs them in a fixed
 * order. Their results are dropped, so one that fails does not stop those after it.
 */
#include "Render/Render.h"

#include "Image/ximage.h"
#include "Log/Logger.h"

Render::Render(const JobInfo& job)
    : m_jobInfo(job), m_stdWidth(job.StdInputWidth()), m_stdHeight(job.StdInputHeight()), m_pImage(nullptr)
{
    LOGD("std Width:%d, std Height:%d.", m_stdWidth, m_stdHeight);
}

void Render::RenderPage(xImage* image)
{
    if (image == nullptr) {
        return;
    }
    m_pImage = image;
    // Pages smaller than 24 bits per pixel are left as they are.
    m_pImage->ConvertRgbAndBgr();
    SetColorStyle();
    // Upright comes before sizing because the size check compares width with width: for a standard
    // of 600 x 1000, a 1000 x 600 page is turned and then already fits.
    ToVertical();
    FormatInputSize();
    Rotate180();
}

void Render::SetColorStyle()
{
    if (m_pImage == nullptr) {
        return;
    }
    // Fixed order: each adjustment works on the result of the one before.
    if (m_jobInfo.NeedSetBrightness()) {
        m_pImage->AdjustBrightness(m_jobInfo.BrightnessValue());
        LOGD("Side: %d, page: %d, Brightness: %d", m_jobInfo.Side(), m_jobInfo.CurrentPage(),
             m_jobInfo.BrightnessValue());
    }
    if (m_jobInfo.NeedSetContrast()) {
        m_pImage->AdjustContrast(m_jobInfo.ContrastValue());
        LOGD("Side: %d, page: %d, Contrast: %d", m_jobInfo.Side(), m_jobInfo.CurrentPage(), m_jobInfo.ContrastValue());
    }
    if (m_jobInfo.NeedSetSaturate()) {
        m_pImage->AdjustSaturate(m_jobInfo.SaturateValue());
        LOGD("Side: %d, page: %d, Saturate: %d", m_jobInfo.Side(), m_jobInfo.CurrentPage(), m_jobInfo.SaturateValue());
    }
}

bool Render::ToVertical()
{
    if (m_pImage == nullptr) {
        return false;
    }
    const unsigned width = m_pImage->GetWidth();
    const unsigned height = m_pImage->GetHeight();
    // A square page counts as upright and is not turned.
    if (width <= height) {
        return true;
    }
    LOGD("Image width(%d) > height(%d), need to rotate", width, height);
    return m_pImage->Rotate(-90);
}

bool Render::FormatInputSize()
{
    if (m_pImage == nullptr) {
        return false;
    }
    const int width = static_cast<int>(m_pImage->GetWidth());
    const int height = static_cast<int>(m_pImage->GetHeight());
    if (width == m_stdWidth && height == m_stdHeight) {
        return true;
    }
    LOGD("Not standard image width:%d, height:%d.", width, height);
    return m_pImage->CenFormat(m_stdWidth, m_stdHeight);
}

bool Render::Rotate180()
{
    // False also means that no turn was requested, so it is no sure sign of failure.
    if (m_pImage == nullptr || !m_jobInfo.NeedRotate()) {
        return false;
    }
    LOGD("Side: %d, page: %d, Rotate 180 degree", m_jobInfo.Side(), m_jobInfo.CurrentPage());
    return m_pImage->Rotate(180);
}
