#include "Ribbon/RbnRW2.h"

#include "Command/CmdHandler.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"

RbnRW2::RbnRW2(const JobInfo& job, std::unique_ptr<xImage> page) : RbnRW(job, std::move(page)) {}

std::unique_ptr<RbnRW2> RbnRW2::FromCopyOf(const JobInfo& job, xImage& page)
{
    auto copy = std::make_unique<xImage>();
    page.CopyTo(copy.get(), true);
    return std::make_unique<RbnRW2>(job, std::move(copy));
}

bool RbnRW2::LoadAndFormatMask(const std::string& path, xImage* mask, unsigned width, unsigned height, int dx, int dy)
{
    if (mask == nullptr) {
        return false;
    }
    if (!mask->Load(path.c_str(), FIF_BMP, 0)) {
        CupsReport::CheckDataFile(path, "the whole card counts as rewritable area and gets no colour");
        // Without a pattern file the whole area counts as marked (all black).
        mask->Create(width, height, 8);
    }
    LOGD("Color type is %d", static_cast<int>(mask->GetColorType()));
    if (mask->GetBpp() != 8) {
        mask->ToGray();
    }
    // The offset is given in the file's own orientation, before it is turned.
    if (dx != 0 || dy != 0) {
        mask->Offset(dx, dy);
    }
    if (mask->GetWidth() > mask->GetHeight()) {
        mask->Rotate(90);
    }
    ToRowOrder(*mask, ROWS_BOTTOM_LINE_FIRST, ROWS_FIRST_LINE_FIRST);
    if (mask->GetWidth() != width || mask->GetHeight() != height) {
        mask->Resample(width, height, FILTER_BOX);
    }
    return true;
}

void RbnRW2::CreateEraseMask()
{
    const std::string path = EraseMaskPath();
    LOGD("EraseMask is %s", path.c_str());
    LoadAndFormatMask(path, &m_xEraseMask, m_width, m_height, m_jobInfo.RWBrimoHorOffsetOfErasable(),
                      m_jobInfo.RWBrimoVerOffsetOfErasable());
    // The byte that shows white in the mask's palette grows by the erasable margin.
    const unsigned char white = m_xEraseMask.GetColorType() == FIC_MINISBLACK ? 255 : 0;
    m_xEraseMask.EnlargeWhite(m_jobInfo.RWBrimoMarginOfErasable(), white);
    m_xEraseMask.Thresdhold(55);
    m_xEraseMask.Invert();
    PackImages();
}

bool RbnRW2::PrintImage()
{
    LOGD("Print RW2 image function");
    return SendBitmap("WrBitMap", m_imageData);
}

bool RbnRW2::PrintErase()
{
    LOGD("Print RW2 Erase function");
    return SendBitmap("ErBitMap", m_eraseData);
}

// Both images of the area go out as ordinary panel data at position 0.
bool RbnRW2::SendBitmap(const char* name, const std::vector<unsigned char>& data)
{
    return HasChannel() &&
           m_pCmdHandler->wrColor(name, static_cast<unsigned short>(m_width), static_cast<unsigned short>(m_height), 0,
                                  static_cast<rbn_type_e>(0), data.data(), data.size(), m_jobInfo.Bidirection(),
                                  PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
}
