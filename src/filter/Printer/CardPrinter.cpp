#include "Printer/CardPrinter.h"

#include "Job/ModelTraits.h"
#include "Log/Logger.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"

namespace {

template <typename Made>
RbnType* MakeRibbon(const JobInfo& job, xImage* page) {
    return new Made(job, page);
}

// The composers of the ribbon codes that have one.
struct RibbonClass {
    rbn_type_e code;
    const char* name;  // as the creation message names it
    RbnType* (*create)(const JobInfo&, xImage*);
};

const RibbonClass kRibbons[] = {
    {RBN_YMCK, "ymck", MakeRibbon<RbnYMCK>},
    {RBN_YMCK_HALF, "ymck-half", MakeRibbon<RbnYMCKHalf>},
    {RBN_YMCKO, "ymcko", MakeRibbon<RbnYMCKO>},
    {RBN_K, "K-Only", MakeRibbon<RbnK>},
    {RBN_YMCKO_HALF, "ymcko-half", MakeRibbon<RbnYMCKOHalf>},
};

}  // namespace

CardPrinter::CardPrinter(const JobInfo& job) : m_jobInfo(job) {}

CardPrinter::~CardPrinter() {
    ReleaseRibbon(m_pRbnType[FRONT], "Delete rbnType front");
    ReleaseRibbon(m_pRbnType[BACK], "Delete rbnType back");
    ReleaseRibbon(m_pRbnType2[FRONT], "Delete rbnType2 front");
    ReleaseRibbon(m_pRbnType2[BACK], "Delete rbnType2 back");
}

void CardPrinter::ReleaseRibbon(RbnType*& ribbon, const char* message) {
    if (ribbon == nullptr) {
        return;
    }
    LOGD("%s", message);
    delete ribbon;
    ribbon = nullptr;
}

void CardPrinter::SetJobInfo(const JobInfo& job) { m_jobInfo = job; }

void CardPrinter::SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }

RbnType* CardPrinter::CreateRibbon(xImage* page) {
    if (m_jobInfo.Traits().family == FAMILY_VELTORW) {
        LOGD("Create ribbon rw");
        return new RbnRW(m_jobInfo, page);
    }
    for (const RibbonClass& ribbon : kRibbons) {
        if (ribbon.code == m_jobInfo.Ribbon()) {
            LOGD("Create ribbon %s", ribbon.name);
            return ribbon.create(m_jobInfo, page);
        }
    }
    LOGE("Create ribbon failed");
    return nullptr;
}

void CardPrinter::PrepareRibbon(RbnType* ribbon) {
    ribbon->SetJobInfo(m_jobInfo);
    ribbon->SetCmdHandler(m_pCmdHandler);
    ribbon->CreatePage();
}

RbnType* CardPrinter::CreateSideRibbon(xImage* page) {
    if (page != nullptr) {
        RbnType::ToRowOrder(*page, ROWS_FIRST_LINE_FIRST, m_jobInfo.Traits().ribbonRowOrder);
    }
    return CreateRibbon(page);
}

bool CardPrinter::SetRibbon(xImage* page) {
    RbnType* ribbon = CreateSideRibbon(page);
    if (ribbon == nullptr) {
        return false;
    }
    PrepareRibbon(ribbon);
    m_pRbnType[m_jobInfo.Side()] = ribbon;
    return true;
}

void CardPrinter::SetRibbon(RbnType* ribbon) {
    LOGD("Set ribbon side is %d", m_jobInfo.Side());
    m_pRbnType[m_jobInfo.Side()] = ribbon;
}

void CardPrinter::SetRibbon2(RbnType* ribbon) { m_pRbnType2[m_jobInfo.Side()] = ribbon; }

bool CardPrinter::Print() {
    if (m_jobInfo.IsSimplex()) {
        LOGD("Print simplex");
        return PrintSimplex();
    }
    if (m_jobInfo.IsDuplex()) {
        LOGD("Print duplex");
        return PrintDuplex();
    }
    LOGD("print failed");
    return false;
}

bool CardPrinter::PrintDuplex() {
    if (m_jobInfo.IsOddPage()) {
        LOGD("Is odd page, do nothing.");
        return true;
    }
    if (m_jobInfo.IsBackToFront()) {
        LOGD("Print back to front");
        return PrintBackToFront();
    }
    LOGD("Print duplex normal");
    return PrintDuplexNormal();
}

bool CardPrinter::PrintBackToFront() { return true; }

bool CardPrinter::PrintDuplexNormal() { return true; }

bool CardPrinter::HasInk(RbnType* ribbon) { return ribbon != nullptr && ribbon->SideVaild(); }

bool CardPrinter::SendFront(RbnType* ribbon) {
    if (ribbon == nullptr) {
        return false;
    }
    return m_jobInfo.IsNeedSplit() ? ribbon->SendSplitFirstPart() : ribbon->SendOnePage();
}

bool CardPrinter::SendBack(RbnType* ribbon) {
    if (ribbon == nullptr) {
        return false;
    }
    return m_jobInfo.IsNeedSplit() ? ribbon->SendSplitSecondPart() : ribbon->SendOnePage();
}
