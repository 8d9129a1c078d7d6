#pragma once
// Prepares one raster page for the printer model before it is split into
// panels: byte order, tone per side, upright orientation, standard size and the
// requested 180-degree turn. One subclass per model family adds its last steps.

#include "Job/JobInfo.h"

class xImage;

class Render {
public:
    explicit Render(const JobInfo& job);
    virtual ~Render() = default;

    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // Renders the page in place; the renderer never owns the image. A step
    // that cannot be done leaves the page as it was before that step.
    virtual void RenderPage(xImage* image);
    xImage* ImageData() { return m_pImage; }

    void SetColorStyle();
    bool ToVertical();
    bool FormatInputSize();
    bool Rotate180();

protected:
    JobInfo m_jobInfo;
    int m_stdWidth;
    int m_stdHeight;
    xImage* m_pImage;
};
