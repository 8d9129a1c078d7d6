#pragma once
// A copy of an image's whole bitmap (palette included) that a cache keeps for
// the process. It is no live image: FreeImage still shuts down with the last
// xImage.

#include <FreeImage.h>

class xImage;

class KeptBitmap {
public:
    // A copy of the image's bitmap; none when the image is empty.
    explicit KeptBitmap(const xImage& image);
    ~KeptBitmap();

    KeptBitmap(const KeptBitmap&) = delete;
    KeptBitmap& operator=(const KeptBitmap&) = delete;

    // Gives the target a copy of the kept bitmap; false (target unchanged) when there is none.
    bool CopyTo(xImage* target) const;

private:
    FIBITMAP* m_bitmap;
};
