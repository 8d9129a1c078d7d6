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
    JobInfo m_jobInfo;
    RbnType* m_pRbnType[2] = {nullptr, nullptr};
    RbnType* m_pRbnType2[2] = {nullptr, nullptr};
    CmdHandler* m_pCmdHandler = nullptr;
};
