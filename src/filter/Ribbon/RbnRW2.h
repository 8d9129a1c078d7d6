#pragma once
// Rewritable area of a Brimo card side: the erase mask is shifted and grown by
// the job's settings, and both images go out as ordinary panel data commands.

#include "Ribbon/RbnRW.h"

class RbnRW2 : public RbnRW {
public:
    RbnRW2(const JobInfo& job, std::unique_ptr<xImage> page);
    ~RbnRW2() override = default;

    // A rewritable side made from a full copy of the page: the page itself stays
    // with the caller for the colour panels.
    static std::unique_ptr<RbnRW2> FromCopyOf(const JobInfo& job, xImage& page);

    bool PrintImage() override;
    bool PrintErase() override;
    void CreateEraseMask() override;

    // Loads a mask file as an 8-bit image of width x height: shifted by (dx, dy)
    // in the file's own orientation, then turned upright, flipped and scaled.
    static bool LoadAndFormatMask(const std::string& path, xImage* mask, unsigned width, unsigned height, int dx,
                                  int dy);

private:
    bool SendBitmap(const char* name, const std::vector<unsigned char>& data);
};
