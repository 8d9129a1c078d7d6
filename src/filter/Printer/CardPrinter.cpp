/*
 * Keeps the ribbons of one card by side and decides which print sequence runs. SetRibbon brings a
 * page into the model's row order, has the matching composer created, prepares it and stores it
 * under the job's current side; Print then leads to the simplex or duplex sequence of the derived
 * printer. Side, page parity and split printing are all read from m_jobInfo, so it must hold the
 * current page's settings before either is called. The command channel must be set before a ribbon
 * is prepared, because PrepareRibbon passes on the pointer as it is then.
 */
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
std::unique_ptr<RbnType> MakeRibbon(const JobInfo& job, std::unique_ptr<xImage> page)
{
    return std::make_unique<Made>(job, std::move(page));
}

// The composers of the ribbon codes that have one.
struct RibbonClass {
    rbn_type_e code;
    const char* name;  // as the creation message names it
    std::unique_ptr<RbnType> (*create)(const JobInfo&, std::unique_ptr<xImage>);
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

// Releases the ribbons explicitly, so that each one that exists leaves a log line before it goes.
CardPrinter::~CardPrinter()
{
    ReleaseRibbon(m_pRbnType[FRONT], "Delete rbnType front");
    ReleaseRibbon(m_pRbnType[BACK], "Delete rbnType back");
    ReleaseRibbon(m_pRbnType2[FRONT], "Delete rbnType2 front");
    ReleaseRibbon(m_pRbnType2[BACK], "Delete rbnType2 back");
}

void CardPrinter::ReleaseRibbon(std::unique_ptr<RbnType>& ribbon, const char* message)
{
    if (!ribbon) {
        return;
    }
    LOGD("%s", message);
    ribbon.reset();
}

void CardPrinter::SetJobInfo(const JobInfo& job)
{
    m_jobInfo = job;
}

void CardPrinter::SetCmdHandler(CmdHandler* handler)
{
    m_pCmdHandler = handler;
}

std::unique_ptr<RbnType> CardPrinter::CreateRibbon(std::unique_ptr<xImage> page)
{
    // This family is settled before the ribbon code is looked at, so its jobs need no entry in
    // kRibbons.
    if (m_jobInfo.Traits().family == FAMILY_VELTORW) {
        LOGD("Create ribbon rw");
        return std::make_unique<RbnRW>(m_jobInfo, std::move(page));
    }
    for (const RibbonClass& ribbon : kRibbons) {
        if (ribbon.code == m_jobInfo.Ribbon()) {
            LOGD("Create ribbon %s", ribbon.name);
            return ribbon.create(m_jobInfo, std::move(page));
        }
    }
    LOGE("Create ribbon failed");
    return nullptr;
}

void CardPrinter::PrepareRibbon(RbnType& ribbon)
{
    // Settings and channel go in first, so that both are in place when CreatePage runs.
    ribbon.SetJobInfo(m_jobInfo);
    ribbon.SetCmdHandler(m_pCmdHandler);
    ribbon.CreatePage();
}

std::unique_ptr<RbnType> CardPrinter::CreateSideRibbon(std::unique_ptr<xImage> page)
{
    // The rows are reordered while the page is still owned here; a null page skips this and is
    // passed on as it is.
    if (page) {
        RbnType::ToRowOrder(*page, ROWS_FIRST_LINE_FIRST, m_jobInfo.Traits().ribbonRowOrder);
    }
    return CreateRibbon(std::move(page));
}

bool CardPrinter::SetRibbon(std::unique_ptr<xImage> page)
{
    std::unique_ptr<RbnType> ribbon = CreateSideRibbon(std::move(page));
    if (!ribbon) {
        return false;
    }
    // The slot is written only after creation and preparation, so a failed creation leaves the
    // side's earlier ribbon where it was.
    PrepareRibbon(*ribbon);
    m_pRbnType[m_jobInfo.Side()] = std::move(ribbon);
    return true;
}

// Stores the ribbon as given: unlike the overload that takes a page, this one does not call
// PrepareRibbon. A ribbon already held for the side is destroyed.
void CardPrinter::SetRibbon(std::unique_ptr<RbnType> ribbon)
{
    LOGD("Set ribbon side is %d", m_jobInfo.Side());
    m_pRbnType[m_jobInfo.Side()] = std::move(ribbon);
}

void CardPrinter::SetRibbon2(std::unique_ptr<RbnType> ribbon)
{
    m_pRbnType2[m_jobInfo.Side()] = std::move(ribbon);
}

bool CardPrinter::Print()
{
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

bool CardPrinter::PrintDuplex()
{
    // The first page of a pair only leaves its ribbon behind: for pages 1 and 2, the call for page
    // 1 returns true here and the call for page 2 runs the card sequence.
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

bool CardPrinter::PrintBackToFront()
{
    return true;
}

bool CardPrinter::PrintDuplexNormal()
{
    return true;
}

bool CardPrinter::HasInk(const std::unique_ptr<RbnType>& ribbon)
{
    return ribbon && ribbon->SideVaild();
}

// A missing ribbon is a failure here, while HasInk takes it for a blank side, so a caller that
// allows blank sides must test HasInk first.
bool CardPrinter::SendFront(const std::unique_ptr<RbnType>& ribbon)
{
    if (!ribbon) {
        return false;
    }
    return m_jobInfo.IsNeedSplit() ? ribbon->SendSplitFirstPart() : ribbon->SendOnePage();
}

bool CardPrinter::SendBack(const std::unique_ptr<RbnType>& ribbon)
{
    if (!ribbon) {
        return false;
    }
    return m_jobInfo.IsNeedSplit() ? ribbon->SendSplitSecondPart() : ribbon->SendOnePage();
}
