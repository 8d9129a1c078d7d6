#pragma once
// Base of the ribbon panel composers. One object serves one side of one card:
// it owns the rendered page of that side, turns it into the panel images of the
// job's ribbon and sends them through the command channel when asked.

#include <memory>
#include <utility>

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Job/ModelTraits.h"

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
    // Reverses the image's buffer rows when the two row orders differ: the
    // one place where an image changes its row order (see row_order_e).
    static bool ToRowOrder(xImage& image, row_order_e from, row_order_e to);
    // True when this side has anything to print on its colour or black panels.
    bool SideVaild();

protected:
    // The row order in which the side's page reached this ribbon (the model's).
    row_order_e PageRowOrder() const;
    // Scan line at which a band's data starts in the panel's stored row order.
    int FirstScanLine(const xImage& panel, const tagXRECT& band) const;
    // Distance from the card's top edge of the rows between two scan lines (inclusive).
    int BandTopOnCard(int firstScanLine, int lastScanLine, int panelHeight) const;
    // The colour band of the half-panel ribbons: the top part of the page's
    // coloured area, at most half the page high.
    tagXRECT HalfPanelBand() const;
    // Whether a command channel is set; a side without one sends nothing.
    bool HasChannel() const;
    // Whether the band's rows lie inside the panel and a channel is set.
    bool CanSend(const xImage& panel, const tagXRECT& band, int firstScanLine) const;
    // Sends one panel's band as a "wrColor" data command.
    bool SendPanelBand(const char* name, xImage& panel, const tagXRECT& band, int firstScanLine, bool reply);
    // The area command that places the band, on models that take one.
    bool SendArea(bool (CmdHandler::*command)(unsigned short, unsigned short, unsigned short, unsigned short,
                                              dpi_mode_e, bool),
                  const tagXRECT& band, dpi_mode_e mode, bool reply);

    // The side's page, in the row order of the model's ribbons (PageRowOrder()).
    std::unique_ptr<xImage> m_pxImage;
    xImage m_xImageY;
    xImage m_xImageM;
    xImage m_xImageC;
    xImage m_xImageK;
    JobInfo m_jobInfo;
    CmdHandler* m_pCmdHandler;
};
