/*
 * Clones an image's bitmap on construction, unloads that clone on destruction, and gives each
 * CopyTo target a further clone to own.
 */
#include "Image/KeptBitmap.h"

#include "Image/ximage.h"

KeptBitmap::KeptBitmap(const xImage& image)
    : m_bitmap(image.m_pBitmap != nullptr ? FreeImage_Clone(image.m_pBitmap) : nullptr)
{}

KeptBitmap::~KeptBitmap()
{
    if (m_bitmap != nullptr) {
        FreeImage_Unload(m_bitmap);
    }
}

bool KeptBitmap::CopyTo(xImage* target) const
{
    if (target == nullptr || m_bitmap == nullptr) {
        return false;
    }
    return target->Replace(FreeImage_Clone(m_bitmap));
}
