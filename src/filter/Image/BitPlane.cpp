/*
 * Packs the pixels of an image that equal one value into bits, and unpacks a row of them into flag
 * bytes. Both directions put the leftmost pixel in the top bit, so they must change together. Each
 * takes eight pixels at a time, then the width's remainder singly.
 */
#include "Image/BitPlane.h"

#include <cstring>

#include "Image/ximage.h"

namespace {

// The eight flag bytes (0 or 1) of each bit pattern, most significant bit first.
struct ExpandedBytes {
    unsigned char flags[256][8];
    ExpandedBytes()
    {
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (unsigned i = 0; i < 8; ++i) {
                // Pattern 0xA0 gives 1, 0, 1 and five zeros.
                flags[byte][i] = static_cast<unsigned char>((byte >> (7 - i)) & 1);
            }
        }
    }
};

const ExpandedBytes kExpanded;

}  // namespace

BitPlane BitPlane::Where(const xImage& image, unsigned char value)
{
    BitPlane plane;
    if (image.IsEmpty() || image.GetBpp() != 8) {
        return plane;
    }
    plane.m_width = image.GetWidth();
    plane.m_height = image.GetHeight();
    plane.m_rowBytes = (plane.m_width + 7) / 8;
    // The zero fill matters: the remainder loop below only ORs bits in, and padding bits stay 0.
    plane.m_bits.assign(plane.m_rowBytes * plane.m_height, 0);
    for (unsigned y = 0; y < plane.m_height; ++y) {
        const unsigned char* row = image.GetScanLine(static_cast<int>(y));
        unsigned char* bits = plane.m_bits.data() + y * plane.m_rowBytes;
        const unsigned whole = plane.m_width / 8;
        for (unsigned j = 0; j < whole; ++j) {
            const unsigned char* eight = row + 8 * j;
            unsigned byte = 0;
            for (unsigned i = 0; i < 8; ++i) {
                byte |= static_cast<unsigned>(eight[i] == value) << (7 - i);
            }
            bits[j] = static_cast<unsigned char>(byte);
        }
        for (unsigned x = whole * 8; x < plane.m_width; ++x) {
            // Pixel 9 lands in byte 1 as 0x40.
            bits[x / 8] |= static_cast<unsigned char>((row[x] == value) << (7 - x % 8));
        }
    }
    return plane;
}

// Needs y below Height() and room for Width() bytes at flags.
void BitPlane::ExpandRow(unsigned y, unsigned char* flags) const
{
    const unsigned char* bits = m_bits.data() + y * m_rowBytes;
    const unsigned whole = m_width / 8;
    for (unsigned j = 0; j < whole; ++j) {
        memcpy(flags + 8 * j, kExpanded.flags[bits[j]], 8);
    }
    // An 8-byte copy here would write past Width() flags.
    for (unsigned x = whole * 8; x < m_width; ++x) {
        flags[x] = static_cast<unsigned char>((bits[x / 8] >> (7 - x % 8)) & 1);
    }
}
