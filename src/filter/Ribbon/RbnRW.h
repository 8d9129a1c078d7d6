#pragma once
// Rewritable (thermal) card side on VeltoRW: a one-bit image to write and a
// one-bit erase mask, sent with the dedicated rewritable data commands.

#include <string>
#include <vector>

#include "Ribbon/RbnType.h"

class RbnRW : public RbnType {
public:
    static constexpr unsigned AREA_HEIGHT = 1016;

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
    void PackImages();

    xImage m_xEraseMask;
    std::vector<unsigned char> m_imageData;
    std::vector<unsigned char> m_eraseData;
    unsigned m_width;
};
