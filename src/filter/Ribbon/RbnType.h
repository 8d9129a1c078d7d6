#pragma once
// Base of the ribbon panel composers. One object serves one side of one card:
// it owns the rendered page of that side, turns it into the panel images of the
// job's ribbon and sends them through the command channel when asked.

#include <memory>
#include <utility>

#include "Image/ximage.h"
#include "Job/JobInfo.h"

class CmdHandler;

class RbnType {
public:
    // Owns the page (which may be null) from here on.
    RbnType(const JobInfo& job, std::unique_ptr<xImage> page);
    virtual ~RbnType();

    RbnType(const RbnType&) = delete;
    RbnType& operator=(const RbnType&) = delete;

    virtual void CreatePage();
    virtual bool CombiMask(xImage* mask);
    virtual bool SendOnePage() = 0;
    virtual bool SendSplitFirstPart();
    virtual bool SendSplitSecondPart();
    virtual void CreateNormalPage();
    virtual void CreateMonoPage();
    virtual bool PrintK();
    // The band's right and bottom carry its width and height, not far edges.
    virtual bool PrintK(const tagXRECT& rect);
    virtual bool PrintYMC();
    virtual bool PrintYMC(const tagXRECT& rect);

    void SetJobInfo(const JobInfo& job);
    void SetCmdHandler(CmdHandler* handler);

    bool ExtractK(const char* maskPath);
    bool ExtractYMC();
    bool YMCToOutputSize();
    void KToOutputSize();
    void ColorTransform();

    static bool IsWhite(xImage* panel);
    // True when this side has anything to print on its colour or black panels.
    bool SideVaild();

protected:
    // Quessa and Nimsa keep the page's first raster line in the first scan line;
    // every other model stores the page bottom line first.
    bool HasFirstLineFirst() const;
    // Scan line at which a band's data starts in the panel's stored row order.
    int FirstScanLine(const xImage& panel, const tagXRECT& band) const;
    // Distance from the card's top edge of the rows between two scan lines (inclusive).
    int BandTopOnCard(int firstScanLine, int lastScanLine, int panelHeight) const;
    // The colour band of the half-panel ribbons: the top part of the page's
    // coloured area, at most half the page high.
    tagXRECT HalfPanelBand() const;
    // Whether the band's rows lie inside the panel and a channel is set.
    bool CanSend(const xImage& panel, const tagXRECT& band, int firstScanLine) const;
    // Sends one panel's band as a "wrColor" data command.
    bool SendPanelBand(const char* name, xImage& panel, const tagXRECT& band, int firstScanLine, bool reply);

    std::unique_ptr<xImage> m_pxImage;
    xImage m_xImageY;
    xImage m_xImageM;
    xImage m_xImageC;
    xImage m_xImageK;
    JobInfo m_jobInfo;
    CmdHandler* m_pCmdHandler;
};
