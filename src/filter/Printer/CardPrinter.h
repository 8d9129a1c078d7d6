#pragma once
// Base of the model printers. One object lives for one card: it keeps the
// ribbon objects of the card's two sides, builds them from the rendered pages
// and decides when the card is complete (every page in simplex, the even page
// in duplex). The model printers supply the card-movement sequences.

#include <memory>

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Ribbon/RbnType.h"

class CmdHandler;

class CardPrinter {
public:
    explicit CardPrinter(const JobInfo& job);
    virtual ~CardPrinter();

    CardPrinter(const CardPrinter&) = delete;
    CardPrinter& operator=(const CardPrinter&) = delete;

    virtual bool Print();
    virtual bool PrintSimplex() = 0;
    virtual bool PrintDuplex();
    virtual bool PrintBackToFront();
    virtual bool PrintDuplexNormal();
    // Takes the page for the current side. True when the side's ribbon was
    // made from it; false when there is no ribbon for it (the page is then released).
    virtual bool SetRibbon(std::unique_ptr<xImage> page);

    void SetJobInfo(const JobInfo& job);
    void SetCmdHandler(CmdHandler* handler);
    // A ribbon of the job's type that owns the page, or none (the page is then released).
    std::unique_ptr<RbnType> CreateRibbon(std::unique_ptr<xImage> page);
    void SetRibbon(std::unique_ptr<RbnType> ribbon);
    void SetRibbon2(std::unique_ptr<RbnType> ribbon);

protected:
    // Whether each command waits for the printer's reply (the job's bidirectional setting).
    bool Reply() const { return m_jobInfo.Bidirection(); }
    // Brings the rendered page (first line first) into the row order of the
    // model's ribbons and creates the side's ribbon from it.
    std::unique_ptr<RbnType> CreateSideRibbon(std::unique_ptr<xImage> page);
    // Gives a new ribbon the settings and the channel and lets it prepare its panels.
    void PrepareRibbon(RbnType& ribbon);
    // A side has ink when its ribbon has anything to print; a missing ribbon has none.
    static bool HasInk(const std::unique_ptr<RbnType>& ribbon);
    // The front's first part under split printing, otherwise the whole side.
    bool SendFront(const std::unique_ptr<RbnType>& ribbon);
    // The back's second part under split printing, otherwise the whole side.
    bool SendBack(const std::unique_ptr<RbnType>& ribbon);

    JobInfo m_jobInfo;
    std::unique_ptr<RbnType> m_pRbnType[2];
    std::unique_ptr<RbnType> m_pRbnType2[2];
    CmdHandler* m_pCmdHandler = nullptr;

private:
    static void ReleaseRibbon(std::unique_ptr<RbnType>& ribbon, const char* message);
};
