#pragma once
// One bit per pixel of an image: which pixels hold one byte value. It keeps a
// mask that every side of a job applies in an eighth of the memory of the
// 8-bit mask it was made from.

#include <cstddef>
#include <vector>

class xImage;

class BitPlane {
public:
    // The pixels of an 8-bit image that hold `value`; an image of another
    // depth gives an empty plane.
    static BitPlane Where(const xImage& image, unsigned char value);

    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }
    // Row y as one byte per pixel: 1 where the bit is set, 0 elsewhere.
    void ExpandRow(unsigned y, unsigned char* flags) const;

private:
    unsigned m_width = 0;
    unsigned m_height = 0;
    size_t m_rowBytes = 0;
    std::vector<unsigned char> m_bits;
};
