/*
 * Turns one rendered page into yellow, magenta, cyan and black panel images and sends horizontal
 * bands of them to the printer. CreatePage chooses between the black-only path and the normal
 * path, which derived ribbons fill in. The preparation steps change m_pxImage in place, so each
 * panel shows the page as it stood when that panel was extracted. The print methods then skip
 * blank panels, check the band against the panel and send the area command ahead of the data.
 */
#include "Ribbon/RbnType.h"

#include <cstring>

#include "Command/CmdHandler.h"
#include "Ribbon/BlackAreaMask.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"

namespace {

// Ordered-dither screen for each resolution mode of the black panel.
int ScreenForMonoMode(dpi_mode_e mode)
{
    switch (mode) {
    case DPI_300X600:
        return 1;
    case DPI_300X1200:
        return 2;
    case DPI_600X600:
        return 3;
    default:
        return 0;
    }
}

}  // namespace

// The job is copied, so later changes reach this side only through SetJobInfo. Until SetCmdHandler
// is called, a panel with ink on it fails to print.
RbnType::RbnType(const JobInfo& job, std::unique_ptr<xImage> page)
    : m_pxImage(std::move(page)), m_jobInfo(job), m_pCmdHandler(nullptr)
{}

RbnType::~RbnType()
{
    if (m_pxImage) {
        m_pxImage.reset();
        LOGD("Delete xImage instance in ribbon type.");
    }
}

void RbnType::SetJobInfo(const JobInfo& job)
{
    m_jobInfo = job;
}

void RbnType::SetCmdHandler(CmdHandler* handler)
{
    // Kept as a plain pointer and not deleted here, so the handler must outlive the last send.
    m_pCmdHandler = handler;
}

void RbnType::CreatePage()
{
    if (m_jobInfo.IsMonoPrint()) {
        CreateMonoPage();
    } else {
        CreateNormalPage();
    }
}

bool RbnType::CombiMask(xImage*)
{
    // Default for ribbons that do nothing with the mask: it is ignored and the call still
    // succeeds.
    return true;
}

bool RbnType::SendSplitFirstPart()
{
    return true;
}

bool RbnType::SendSplitSecondPart()
{
    return true;
}

void RbnType::CreateNormalPage()
{
    LOGD("Method CreateNormalPage");
}

void RbnType::CreateMonoPage()
{
    LOGD("Method CreateMonoPage in, pxImage: %p", static_cast<void*>(m_pxImage.get()));
    // Without a page the black panel stays empty; PrintK takes it for blank and succeeds without
    // sending.
    if (m_pxImage == nullptr) {
        return;
    }
    // Scaling comes before the halftone, since resampling a dithered page would blend its dots
    // back into greys.
    m_pxImage->Resample(m_jobInfo.OutputMonoWidth(), m_jobInfo.OutputMonoHeight(), FILTER_LANCZOS3);
    const int screen = ScreenForMonoMode(m_jobInfo.DpiModeMono());
    // The screen matters only for setting 1; settings other than 1 and 2 share the default branch.
    switch (m_jobInfo.Halftone()) {
    case 1:
        m_pxImage->OrderDitherByte(screen);
        break;
    case 2:
        m_pxImage->Dither(2);
        m_pxImage->ToGray();
        break;
    default:
        m_pxImage->Dither(0);
        m_pxImage->ToGray();
        break;
    }
    // The mask is fitted to the page's current size, so this step has to follow the resampling
    // above.
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
}

bool RbnType::ExtractK(const char* maskPath)
{
    LOGD("Method ExtractK in, pxImage: %p", static_cast<void*>(m_pxImage.get()));
    if (m_pxImage == nullptr) {
        return false;
    }
    // A null path becomes an empty one, because a std::string must not be built from a null
    // pointer.
    const std::string path = maskPath != nullptr ? maskPath : "";
    const std::shared_ptr<const BlackAreaMask> mask =
        BlackAreaMask::For(path, m_pxImage->GetWidth(), m_pxImage->GetHeight(), PageRowOrder(), m_jobInfo.NeedRotate());
    if (mask == nullptr) {
        LOGD("Load kValid bitmap failed");
        CupsReport::CheckDataFile(path, "every black pixel prints with the black panel");
        return m_pxImage->ExtractBlack(nullptr, &m_xImageK);
    }
    if (!mask->fits) {
        return false;  // a mask that cannot govern the page: no black panel
    }
    return m_pxImage->ExtractBlack(mask->allowed, &m_xImageK);
}

// The panels are taken from the page as it is now, so scaling and colour conversion have to be
// done before this call.
bool RbnType::ExtractYMC()
{
    LOGD("Method ExtractYMC in, pxImage: %p", static_cast<void*>(m_pxImage.get()));
    if (m_pxImage == nullptr) {
        return false;
    }
    return m_pxImage->ExtractYMC(&m_xImageY, &m_xImageM, &m_xImageC);
}

bool RbnType::YMCToOutputSize()
{
    LOGD("Method YMCToOutputSize in, pxImage: %p", static_cast<void*>(m_pxImage.get()));
    if (m_pxImage == nullptr) {
        return false;
    }
    // Replaces the page itself; a panel that needs the rendered size has to be extracted earlier.
    return m_pxImage->Resample(m_jobInfo.OutputColorWidth(), m_jobInfo.OutputColorHeight(), FILTER_LANCZOS3);
}

void RbnType::KToOutputSize()
{
    LOGD("Method KToOutputSize in");
    const unsigned width = m_jobInfo.OutputMonoWidth();
    const unsigned height = m_jobInfo.OutputMonoHeight();
    // One dimension too large is enough for the smoothed branch, even if the other one grows. The
    // box filter repeats pixels when enlarging, so the other branch needs no threshold.
    if (m_xImageK.GetWidth() > width || m_xImageK.GetHeight() > height) {
        // A smoothed reduction leaves grey edges; the threshold makes them ink or none again.
        m_xImageK.Resample(width, height, FILTER_LANCZOS3);
        m_xImageK.Thresdhold8Bits(55);
    } else {
        m_xImageK.Resample(width, height, FILTER_BOX);
    }
}

void RbnType::ColorTransform()
{
    if (!m_jobInfo.UsedCMS()) {
        return;
    }
    // The file name is appended directly, so the configuration folder has to end with a separator.
    const std::string input = m_jobInfo.ConfigFolder() + "sRGB.icc";
    const std::string output = m_jobInfo.ConfigFolder() + "cms.icc";
    LOGD("Use cms pathIn:%s, pathOut:%s", input.c_str(), output.c_str());
    // These checks only report; the transformation below is tried whatever they find.
    CupsReport::CheckDataFile(input, "the page prints without colour management");
    CupsReport::CheckDataFile(output, "the page prints without colour management");
    if (m_pxImage != nullptr) {
        // A page whose transformation fails is printed untransformed.
        m_pxImage->ColorTransform(input.c_str(), output.c_str());
    }
}

// Blank means that every byte is 0; a missing or empty panel counts as blank too. For bytes 0, 0,
// 7 the first test passes, but comparing 0, 0 with 0, 7 fails, so the panel has ink. With a single
// byte nothing is compared and the first test decides.
bool RbnType::IsWhite(xImage* panel)
{
    if (panel == nullptr || panel->IsEmpty()) {
        return true;
    }
    const unsigned char* bits = panel->GetBits();
    const unsigned size = panel->GetDataSize();
    if (bits == nullptr || size == 0) {
        return true;
    }
    // All bytes are equal exactly when the buffer equals itself shifted by one byte.
    return bits[0] == 0 && std::memcmp(bits, bits + 1, size - 1) == 0;
}

// Meaningful only after CreatePage: before that the four panels are empty and the result is false.
bool RbnType::SideVaild()
{
    return !(IsWhite(&m_xImageY) && IsWhite(&m_xImageM) && IsWhite(&m_xImageC) && IsWhite(&m_xImageK));
}

bool RbnType::PrintK()
{
    // An empty panel gives a band of no rows, which does no harm because the overload tests for a
    // blank panel first.
    const tagXRECT band = {0, 0, static_cast<int32_t>(m_xImageK.GetWidth()),
                           static_cast<int32_t>(m_xImageK.GetHeight())};
    return PrintK(band);
}

bool RbnType::PrintYMC()
{
    if (m_pxImage == nullptr) {
        return PrintYMC(tagXRECT{0, 0, 0, 0});
    }
    // The page's size stands for that of the panels, so the page must not be resampled after
    // ExtractYMC.
    const tagXRECT band = {0, 0, static_cast<int32_t>(m_pxImage->GetWidth()),
                           static_cast<int32_t>(m_pxImage->GetHeight())};
    return PrintYMC(band);
}

bool RbnType::PrintK(const tagXRECT& rect)
{
    LOGD("Method PrintK in");
    // Tested before the channel, so a blank panel succeeds even when no handler is set.
    if (IsWhite(&m_xImageK)) {
        return true;
    }
    const int firstLine = FirstScanLine(m_xImageK, rect);
    // Has to come before SendArea, which uses the handler without testing it.
    if (!CanSend(m_xImageK, rect, firstLine)) {
        return false;
    }
    const bool reply = m_jobInfo.Bidirection();
    if (!SendArea(&CmdHandler::wrSetK, rect, m_jobInfo.DpiModeMono(), reply)) {
        return false;
    }
    return SendPanelBand("Black", m_xImageK, rect, firstLine, reply);
}

bool RbnType::PrintYMC(const tagXRECT& rect)
{
    const bool whiteY = IsWhite(&m_xImageY);
    const bool whiteM = IsWhite(&m_xImageM);
    const bool whiteC = IsWhite(&m_xImageC);
    LOGD("isWhiteY: %d, isWhiteM: %d, isWhiteC: %d", whiteY, whiteM, whiteC);
    if (whiteY && whiteM && whiteC) {
        return true;
    }
    xImage* panels[3] = {&m_xImageY, &m_xImageM, &m_xImageC};
    const bool white[3] = {whiteY, whiteM, whiteC};
    const char* names[3] = {"Yellow", "Magenta", "Cyan"};
    // Check every band before the area command so that nothing half-valid goes out.
    for (int i = 0; i < 3; ++i) {
        if (!white[i] && !CanSend(*panels[i], rect, FirstScanLine(*panels[i], rect))) {
            return false;
        }
    }
    const bool reply = m_jobInfo.Bidirection();
    if (!SendArea(&CmdHandler::wrSetYMC, rect, m_jobInfo.DpiModeColor(), reply)) {
        return false;
    }
    // Blank panels are left out one by one under the same area command. A failure stops the rest,
    // but panels already sent are not taken back.
    for (int i = 0; i < 3; ++i) {
        if (!white[i] && !SendPanelBand(names[i], *panels[i], rect, FirstScanLine(*panels[i], rect), reply)) {
            return false;
        }
    }
    return true;
}

row_order_e RbnType::PageRowOrder() const
{
    return m_jobInfo.Traits().ribbonRowOrder;
}

bool RbnType::ToRowOrder(xImage& image, row_order_e from, row_order_e to)
{
    // Equal orders leave the image untouched. The image does not record its order, so repeating a
    // call with differing orders turns it back.
    return from == to || image.FlipVertical();
}

bool RbnType::SendArea(bool (CmdHandler::*command)(unsigned short, unsigned short, unsigned short, unsigned short,
                                                   dpi_mode_e, bool),
                       const tagXRECT& band, dpi_mode_e mode, bool reply)
{
    // A model without area commands counts as success, and the panel data follows directly.
    if (!m_jobInfo.Traits().sendsAreaCommands) {
        return true;
    }
    return (m_pCmdHandler->*command)(static_cast<unsigned short>(band.left), static_cast<unsigned short>(band.top),
                                     static_cast<unsigned short>(band.right), static_cast<unsigned short>(band.bottom),
                                     mode, reply);
}

// With 600 lines stored bottom line first, a band of 200 rows placed 100 below the top starts at
// 600 - 100 - 200 = 300 and ends at 499. A band too low on the card gives a negative line, which
// CanSend rejects.
int RbnType::FirstScanLine(const xImage& panel, const tagXRECT& band) const
{
    if (PageRowOrder() == ROWS_FIRST_LINE_FIRST) {
        return band.top;
    }
    // Stored bottom line first: a band `top` rows below the card's top edge and
    // `bottom` rows high ends at scan line H - top - 1.
    return static_cast<int>(panel.GetHeight()) - band.top - band.bottom;
}

int RbnType::BandTopOnCard(int firstScanLine, int lastScanLine, int panelHeight) const
{
    if (PageRowOrder() == ROWS_FIRST_LINE_FIRST) {
        return firstScanLine;
    }
    return panelHeight - 1 - lastScanLine;
}

tagXRECT RbnType::HalfPanelBand() const
{
    if (m_pxImage == nullptr) {
        return tagXRECT{0, 0, 0, 0};
    }
    // Measured on the page after its scaling, so that these line numbers also hold for the panels.
    // Both bounds are inclusive, hence the + 1 below.
    const tagXRECT colour = m_pxImage->GetValidRect(false);
    const int height = static_cast<int>(m_pxImage->GetHeight());
    // A page without colour gives first > last; the panels are then white and nothing is sent.
    const unsigned rows = static_cast<unsigned>(colour.bottom - colour.top + 1);
    const unsigned half = m_pxImage->GetHeight() / 2;
    const tagXRECT band = {0, BandTopOnCard(colour.top, colour.bottom, height),
                           static_cast<int32_t>(m_pxImage->GetWidth()),
                           static_cast<int32_t>(rows < half ? rows : half)};
    LOGD("Rect left:%d, right: %d, top: %d, bottom: %d", band.left, band.right, band.top, band.bottom);
    return band;
}

bool RbnType::HasChannel() const
{
    if (m_pCmdHandler == nullptr) {
        LOGD("No command channel, panel not sent");
        return false;
    }
    return true;
}

bool RbnType::CanSend(const xImage& panel, const tagXRECT& band, int firstScanLine) const
{
    if (!HasChannel()) {
        return false;
    }
    // Whole scan lines are sent, so only the rows decide whether the band is in the panel.
    const long height = panel.GetHeight();
    const bool inside = band.top >= 0 && band.bottom > 0 && firstScanLine >= 0 &&
                        firstScanLine + static_cast<long>(band.bottom) <= height;
    if (!inside) {
        LOGD("Band (%d, %d, %d, %d) outside the panel, not sent", band.left, band.top, band.right, band.bottom);
    }
    return inside;
}

bool RbnType::SendPanelBand(const char* name, xImage& panel, const tagXRECT& band, int firstScanLine, bool reply)
{
    // Counts whole stored lines, padding included, whatever the band's width. The read runs on
    // from the first scan line, so the band must have passed CanSend.
    const unsigned long size = static_cast<unsigned long>(band.bottom) * panel.GetPitch();
    return m_pCmdHandler->wrColor(name, static_cast<unsigned short>(band.right),
                                  static_cast<unsigned short>(band.bottom), static_cast<unsigned short>(band.top),
                                  m_jobInfo.Ribbon(), panel.GetScanLine(firstScanLine), size, reply, PRINT_TYPE_0,
                                  PRINT_SIDE_TYPE_0);
}
