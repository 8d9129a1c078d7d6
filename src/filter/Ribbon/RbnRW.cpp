#include "Ribbon/RbnRW.h"

#include <cstring>

#include <memory>

#include "Command/CmdHandler.h"
#include "Image/KeptBitmap.h"
#include "Image/PreparedFiles.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"

namespace {

constexpr unsigned char kEraseThreshold = 55;

}  // namespace

RbnRW::RbnRW(const JobInfo& job, std::unique_ptr<xImage> page)
    : RbnType(job, std::move(page)), m_width(static_cast<unsigned>(job.Traits().rewritable.width)),
      m_height(static_cast<unsigned>(job.Traits().rewritable.height))
{}

std::string RbnRW::GetEraseMask(rw_erasing_e pattern)
{
    switch (pattern) {
    case RW_ERASING_BLACK:
        return "erasing_black.bmp";
    case RW_ERASING_WHITE:
        return "erasing_white.bmp";
    case RW_ERASING_ISO:
        return "erasing_ISO.bmp";
    case RW_ERASING_AFNOR:
        return "erasing_AFNOR.bmp";
    case RW_ERASING_MAGNETIC:
        return "erasing_Magnetic.bmp";
    case RW_ERASING_CUSTOM:
        return "erasing_custom.bmp";
    case RW_ERASING_CUSTOM_BACK:
        return "erasing_custom_r.bmp";
    }
    return "";
}

std::string RbnRW::EraseMaskPath() const
{
    return m_jobInfo.ConfigFolder() + GetEraseMask(m_jobInfo.RWErasing());
}

void RbnRW::CreatePage()
{
    if (m_pxImage != nullptr) {
        const int halftone = m_jobInfo.Halftone();
        if (m_pxImage->GetWidth() != m_width || m_pxImage->GetHeight() != m_height) {
            m_pxImage->Resample(m_width, m_height, FILTER_LANCZOS3);
        }
        m_pxImage->Dither(halftone);
        // Dark page pixels become the 1 bits that the printer writes.
        m_pxImage->Invert();
    }
    CreateEraseMask();
}

void RbnRW::CreateEraseMask()
{
    const std::string path = EraseMaskPath();
    LOGD("EraseMask is %s", path.c_str());
    FormatEraseMask(path);
    PackImages();
}

namespace {

// An erase mask as FormatEraseMask leaves it, and whether it was inverted.
struct FormattedEraseMask {
    FormattedEraseMask(bool wasInverted, const xImage& formatted) : inverted(wasInverted), mask(formatted) {}
    bool inverted;
    KeptBitmap mask;
};

}  // namespace

bool RbnRW::FormatEraseMask(const std::string& path)
{
    // Every side of a job formats the same pattern the same way: made once per
    // process while the file stays the same.
    static PreparedFiles<FormattedEraseMask> patterns;
    const std::string size = std::to_string(m_width) + "x" + std::to_string(m_height);
    const std::shared_ptr<const FormattedEraseMask> formatted =
        patterns.Get(path, size, [&]() -> std::shared_ptr<const FormattedEraseMask> {
            xImage mask;
            if (!mask.Load(path.c_str(), FIF_BMP, 0)) {
                return nullptr;
            }
            const bool inverted = FormatLoadedEraseMask(&mask);
            return std::make_shared<FormattedEraseMask>(inverted, mask);
        });
    if (formatted != nullptr) {
        if (formatted->inverted) {
            LOGD("EraseMask is FIC_MINISBLACK");
        }
        formatted->mask.CopyTo(&m_xEraseMask);
        return !m_xEraseMask.IsEmpty();
    }
    CupsReport::CheckDataFile(path, "the card is written without erasing");
    // Without a pattern nothing is erased: the mask starts all white.
    const bool created = m_xEraseMask.Create(m_width, m_height, 1);
    LOGD("Load EraseMask failed, Create: %d", created ? 1 : 0);
    if (created) {
        std::memset(m_xEraseMask.GetBits(), 0xFF, m_xEraseMask.GetDataSize());
    }
    if (FormatLoadedEraseMask(&m_xEraseMask)) {
        LOGD("EraseMask is FIC_MINISBLACK");
    }
    return !m_xEraseMask.IsEmpty();
}

// Upright, first line first, at the area's size, one bit per pixel with the
// pattern's dark pixels as 1 bits; true when that took an inversion.
bool RbnRW::FormatLoadedEraseMask(xImage* mask) const
{
    if (mask->GetWidth() > mask->GetHeight()) {
        mask->Rotate(90);
    }
    ToRowOrder(*mask, ROWS_BOTTOM_LINE_FIRST, ROWS_FIRST_LINE_FIRST);
    if (mask->GetWidth() != m_width || mask->GetHeight() != m_height) {
        mask->Resample(m_width, m_height, FILTER_BOX);
    }
    mask->Thresdhold(kEraseThreshold);
    if (mask->GetColorType() != FIC_MINISBLACK) {
        return false;
    }
    mask->Invert();
    return true;
}

void RbnRW::PackImages()
{
    if (m_pxImage != nullptr) {
        m_pxImage->ExtractValidBytes(m_imageData, 0, 0);
    }
    m_xEraseMask.ExtractValidBytes(m_eraseData, 0, 0);
}

bool RbnRW::SendOnePage()
{
    // The image to write always goes before the erase mask.
    return PrintImage() && PrintErase();
}

bool RbnRW::PrintImage()
{
    LOGD("Print RW image function");
    return HasChannel() && m_pCmdHandler->wRWImageData(m_imageData.data(), static_cast<int>(m_imageData.size()));
}

bool RbnRW::PrintErase()
{
    LOGD("Print Erase function");
    return HasChannel() && m_pCmdHandler->wRWEraseImageData(m_eraseData.data(), static_cast<int>(m_eraseData.size()));
}
