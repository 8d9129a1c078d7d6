/*
 * Expands small base rows into four threshold tables and hands out pointers to them by type
 * number. For each cell the constructor searches for the lowest byte value that IsWhite accepts,
 * so a user of the screen can compare bytes with that table instead of evaluating the rule per
 * pixel. The tables are not changed after construction.
 */
#include "Image/DitherScreen.h"

#include <algorithm>

namespace {
// Byte values at or above this are white whatever the screen says.
const int kAlwaysWhite = 245;
}  // namespace

// The byte is scaled to 0..1 and must exceed the level strictly. With entry 14, bias 0 and divisor
// 16 the level is 0.875: 223 / 255 is just below it, so 224 is the first white value.
bool DitherScreen::IsWhite(unsigned char v, int entry, int bias, int divisor)
{
    // Clamping at 0 keeps an entry smaller than the bias from giving a negative level, which would
    // turn even byte 0 white.
    const double level = static_cast<double>(std::max(entry - bias, 0)) / divisor;
    return v / 255.0 > level || v >= kAlwaysWhite;
}

// Row r is base row (r mod bases) shifted right by (shiftStep * (r / bases)) mod cols:
// entry k of the row is entry (k - shift) mod cols of the base row.
DitherScreen::DitherScreen(const std::vector<std::vector<int>>& baseRows, int rows, int shiftStep, int bias,
                           int divisor)
    : m_rows(rows), m_cols(static_cast<int>(baseRows[0].size()))
{
    const int bases = static_cast<int>(baseRows.size());
    m_entries.resize(static_cast<size_t>(m_rows * m_cols));
    m_whiteFrom.resize(m_entries.size());
    for (int r = 0; r < m_rows; ++r) {
        const std::vector<int>& base = baseRows[r % bases];
        const int shift = (shiftStep * (r / bases)) % m_cols;
        for (int k = 0; k < m_cols; ++k) {
            // The remainder of a negative number is negative in C++, hence the added m_cols. In
            // screenB row 2 has shift 3, so k = 0 gives -3, then 8, and takes entry 14 of the
            // first base row.
            const int entry = base[((k - shift) % m_cols + m_cols) % m_cols];
            m_entries[r * m_cols + k] = entry;
            int v = 0;
            // The search ends at kAlwaysWhite at the latest, so v fits a byte. Entry 44 of screenC
            // would need 250 by its level alone but stops at 245.
            while (!IsWhite(static_cast<unsigned char>(v), entry, bias, divisor)) {
                ++v;
            }
            m_whiteFrom[r * m_cols + k] = static_cast<unsigned char>(v);
        }
    }
}

const DitherScreen* DitherScreen::ForType(int type)
{
    // The first call builds all four screens, whatever the type. They stay until the process ends,
    // so callers must not delete the pointer.
    static const DitherScreen screenA({{14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3, 15, 8, 13, 2}}, 15, 4, 0, 16);
    static const DitherScreen screenB(
        {{11, 15, 8, 10, 2, 18, 19, 4, 14, 22, 6}, {12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5}}, 22, 3, 1, 23);
    static const DitherScreen screenC({{3, 8, 1, 21, 15, 34, 43, 38, 23, 30, 25},
                                       {7, 13, 9, 16, 10, 28, 39, 32, 29, 36, 31},
                                       {12, 18, 14, 11, 5, 22, 33, 26, 35, 41, 37},
                                       {17, 24, 19, 6, 2, 16, 27, 20, 40, 44, 42}},
                                      44, 3, 0, 45);
    static const DitherScreen screenD({{2,  9,  14, 18, 5,  0,  7,  16, 12, 11, 3,  8, 21, 30, 25, 20, 6, 13,
                                        26, 35, 34, 29, 19, 17, 31, 32, 33, 24, 15, 4, 22, 27, 28, 23, 10}},
                                      35, 6, 0, 36);
    switch (type) {
    case 0:
        return &screenA;
    case 1:
        return &screenB;
    case 2:
        return &screenC;
    case 3:
        return &screenD;
    default:
        return nullptr;
    }
}
