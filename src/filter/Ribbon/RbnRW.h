#pragma once
// Rewritable (thermal) card side on VeltoRW: a one-bit image to write and a
// one-bit erase mask, sent with the dedicated rewritable data commands. The
// page, the image and the mask lie first line first.

#include <string>
#include <vector>

#include "Ribbon/RbnType.h"

class RbnRW : public RbnType {
public:
    RbnRW(const JobInfo& job, std::unique_ptr<xImage> page);
    ~RbnRW() override = default;

    void CreatePage() override;
    bool SendOnePage() override;
    virtual bool PrintImage();
    virtual bool PrintErase();
    virtual void CreateEraseMask();

    bool FormatEraseMask(const std::string& path);
    static std::string GetEraseMask(rw_erasing_e pattern);

    const std::vector<unsigned char>& ImageData() const { return m_imageData; }
    const std::vector<unsigned char>& EraseData() const { return m_eraseData; }

protected:
    std::string EraseMaskPath() const;
    bool FormatLoadedEraseMask(xImage* mask) const;
    void PackImages();

    xImage m_xEraseMask;
    std::vector<unsigned char> m_imageData;
    std::vector<unsigned char> m_eraseData;
    // The model's rewritable area, where the image and the erase mask lie.
    unsigned m_width;
    unsigned m_height;
};
