#include "Image/BitPlane.h"

#include "Image/BlockLoop.h"
#include "Image/ximage.h"

BitPlane BitPlane::Where(const xImage& image, unsigned char value)
{
    BitPlane plane;
    if (image.IsEmpty() || image.GetBpp() != 8) {
        return plane;
    }
    plane.m_width = image.GetWidth();
    plane.m_height = image.GetHeight();
    plane.m_rowBytes = (plane.m_width + 7) / 8;
    plane.m_bits.assign(plane.m_rowBytes * plane.m_height, 0);
    for (unsigned y = 0; y < plane.m_height; ++y) {
        const unsigned char* row = image.GetScanLine(static_cast<int>(y));
        unsigned char* bits = plane.m_bits.data() + y * plane.m_rowBytes;
        for (unsigned x = 0; x < plane.m_width; ++x) {
            if (row[x] == value) {
                bits[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
    }
    return plane;
}

void BitPlane::ExpandRow(unsigned y, unsigned char* __restrict flags) const
{
    const unsigned char* __restrict bits = m_bits.data() + y * m_rowBytes;
    ForEachInBlocks(0u, m_width, [=](unsigned x) { flags[x] = (bits[x / 8] >> (7 - x % 8)) & 1; });
}
