#pragma once
// The rewritable area of a Brimo card side as a mask over the rendered page:
// the side's erase pattern, shifted by the side's offsets, at the page's size
// (at 300 x 600 dpi colour the page still has its 300 dpi rows; a mask at the
// colour output size would not fit it and the area would get colour). It keeps
// the colour ribbon off that area: the page is whitened over the area and its
// margin, and the overlay panel is cleared there.

#include "Image/ximage.h"
#include "Job/JobInfo.h"

class RbnType;

class RWBrimoAreaMask {
public:
    // Loads the erase pattern of the job's current side for a page of width x height.
    RWBrimoAreaMask(const JobInfo& job, unsigned width, unsigned height);

    RWBrimoAreaMask(const RWBrimoAreaMask&) = delete;
    RWBrimoAreaMask& operator=(const RWBrimoAreaMask&) = delete;

    // An all-black mask: the whole card is rewritable area and no colour is left.
    bool CoversWholeCard();
    // Whitens the page over the area and the non-erasable margin around it.
    bool WhitenArea(xImage& page);
    // Clears the colour ribbon's overlay over the area (ribbons without an
    // overlay ignore it). The mask is used up by this: call it last.
    bool ClearOverlay(RbnType& colour);

private:
    xImage m_mask;
    int m_margin;
};
