/*
 * Declares a ribbon that carries one more image than the four panels; the overlay is made with the
 * page, optionally masked, and sent by PrintO.
 */
#pragma once
// YMCKO ribbon: the YMCK panels plus a full-card overlay panel.

#include "Ribbon/RbnType.h"

class RbnYMCKO : public RbnType {
public:
    // Written to every overlay byte before a mask is combined.
    static constexpr unsigned char OVERLAY_LEVEL = 200;

    RbnYMCKO(const JobInfo& job, std::unique_ptr<xImage> page);
    ~RbnYMCKO() override = default;

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
    void CreateMonoPage() override;
    virtual bool PrintO();

protected:
    void CreateOverlay();
    unsigned OverlayWidth() const;
    unsigned OverlayHeight() const;

    xImage m_xImageO;
};
