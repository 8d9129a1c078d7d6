#include "Ribbon/RbnRW2.h"

#include <memory>
#include <string>

#include "Command/CmdHandler.h"
#include "Image/KeptBitmap.h"
#include "Image/PreparedFiles.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"

RbnRW2::RbnRW2(const JobInfo& job, std::unique_ptr<xImage> page) : RbnRW(job, std::move(page)) {}

std::unique_ptr<RbnRW2> RbnRW2::FromCopyOf(const JobInfo& job, xImage& page)
{
    auto copy = std::make_unique<xImage>();
    page.CopyTo(copy.get(), true);
    return std::make_unique<RbnRW2>(job, std::move(copy));
}

namespace {

// A pattern as LoadAndFormatMask leaves it, and the colour type its file loaded with.
struct FormattedPattern {
    FormattedPattern(FREE_IMAGE_COLOR_TYPE loaded, const xImage& formatted) : loadedColourType(loaded), mask(formatted)
    {}
    FREE_IMAGE_COLOR_TYPE loadedColourType;
    KeptBitmap mask;
};

// Grey, shifted, upright, first line first and at width x height.
void FormatMask(xImage* mask, unsigned width, unsigned height, int dx, int dy)
{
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
    RbnType::ToRowOrder(*mask, ROWS_BOTTOM_LINE_FIRST, ROWS_FIRST_LINE_FIRST);
    if (mask->GetWidth() != width || mask->GetHeight() != height) {
        mask->Resample(width, height, FILTER_BOX);
    }
}

// Each Brimo side formats its pattern twice (the colour page's area mask and
// the erase mask) and every side of a job the same way: made once per process
// while the file stays the same.
std::shared_ptr<const FormattedPattern> Formatted(const std::string& path, unsigned width, unsigned height, int dx,
                                                  int dy)
{
    static PreparedFiles<FormattedPattern> patterns;
    const std::string variant =
        std::to_string(width) + "x" + std::to_string(height) + "/" + std::to_string(dx) + "," + std::to_string(dy);
    return patterns.Get(path, variant, [&]() -> std::shared_ptr<const FormattedPattern> {
        xImage mask;
        if (!mask.Load(path.c_str(), FIF_BMP, 0)) {
            return nullptr;
        }
        const FREE_IMAGE_COLOR_TYPE loaded = mask.GetColorType();
        FormatMask(&mask, width, height, dx, dy);
        return std::make_shared<FormattedPattern>(loaded, mask);
    });
}

}  // namespace

bool RbnRW2::LoadAndFormatMask(const std::string& path, xImage* mask, unsigned width, unsigned height, int dx, int dy)
{
    if (mask == nullptr) {
        return false;
    }
    const std::shared_ptr<const FormattedPattern> pattern = Formatted(path, width, height, dx, dy);
    if (pattern != nullptr) {
        LOGD("Color type is %d", static_cast<int>(pattern->loadedColourType));
        pattern->mask.CopyTo(mask);
        return true;
    }
    CupsReport::CheckDataFile(path, "the whole card counts as rewritable area and gets no colour");
    // Without a pattern file the whole area counts as marked (all black).
    mask->Create(width, height, 8);
    LOGD("Color type is %d", static_cast<int>(mask->GetColorType()));
    FormatMask(mask, width, height, dx, dy);
    return true;
}

namespace {

// The erase mask from the formatted pattern: its white part grown by the
// erasable margin, then one bit per pixel with the pattern's dark pixels as 1 bits.
void FinishEraseMask(xImage* mask, int margin)
{
    // The byte that shows white in the mask's palette grows by the erasable margin.
    const unsigned char white = mask->GetColorType() == FIC_MINISBLACK ? 255 : 0;
    mask->EnlargeWhite(margin, white);
    mask->Thresdhold(55);
    mask->Invert();
}

}  // namespace

void RbnRW2::CreateEraseMask()
{
    const std::string path = EraseMaskPath();
    LOGD("EraseMask is %s", path.c_str());
    const int dx = m_jobInfo.RWBrimoHorOffsetOfErasable();
    const int dy = m_jobInfo.RWBrimoVerOffsetOfErasable();
    const int margin = m_jobInfo.RWBrimoMarginOfErasable();
    const std::shared_ptr<const FormattedPattern> pattern = Formatted(path, m_width, m_height, dx, dy);
    if (pattern == nullptr) {
        LoadAndFormatMask(path, &m_xEraseMask, m_width, m_height, dx, dy);
        FinishEraseMask(&m_xEraseMask, margin);
        PackImages();
        return;
    }
    LOGD("Color type is %d", static_cast<int>(pattern->loadedColourType));
    // The same pattern, offsets and margin give every side the same mask.
    static PreparedFiles<KeptBitmap> eraseMasks;
    const std::string variant = std::to_string(m_width) + "x" + std::to_string(m_height) + "/" + std::to_string(dx) +
                                "," + std::to_string(dy) + "/" + std::to_string(margin);
    const std::shared_ptr<const KeptBitmap> erase =
        eraseMasks.Get(path, variant, [&]() -> std::shared_ptr<const KeptBitmap> {
            xImage mask;
            pattern->mask.CopyTo(&mask);
            FinishEraseMask(&mask, margin);
            return std::make_shared<const KeptBitmap>(mask);
        });
    erase->CopyTo(&m_xEraseMask);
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
