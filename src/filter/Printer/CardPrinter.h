#pragma once
// Base of the model printers. One object lives for one card: it keeps the
// ribbon objects of the card's two sides, builds them from the rendered pages
// and decides when the card is complete (every page in simplex, the even page
// in duplex). The model printers supply the card-movement sequences.

#include "Job/JobInfo.h"

class RbnType;
class CmdHandler;
class xImage;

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
    // True when the page was taken over for the current side; false leaves it with the caller.
    virtual bool SetRibbon(xImage* page);

    void SetJobInfo(const JobInfo& job);
    void SetCmdHandler(CmdHandler* handler);
    RbnType* CreateRibbon(xImage* page);
    void SetRibbon(RbnType* ribbon);
    void SetRibbon2(RbnType* ribbon);

protected:
    // Whether each command waits for the printer's reply (the job's bidirectional setting).
    bool Reply() const { return m_jobInfo.Bidirection(); }
    // Brings the rendered page (first line first) into the row order of the
    // model's ribbons and creates the side's ribbon from it.
    RbnType* CreateSideRibbon(xImage* page);
    // Gives a new ribbon the settings and the channel and lets it prepare its panels.
    void PrepareRibbon(RbnType* ribbon);
    // A side has ink when its ribbon has anything to print; a missing ribbon has none.
    static bool HasInk(RbnType* ribbon);
    // The front's first part under split printing, otherwise the whole side.
    bool SendFront(RbnType* ribbon);
    // The back's second part under split printing, otherwise the whole side.
    bool SendBack(RbnType* ribbon);

    JobInfo m_jobInfo;
    RbnType* m_pRbnType[2] = {nullptr, nullptr};
    RbnType* m_pRbnType2[2] = {nullptr, nullptr};
    CmdHandler* m_pCmdHandler = nullptr;

private:
    static void ReleaseRibbon(RbnType*& ribbon, const char* message);
};
