#pragma once
// The four screens of the ordered dither. Each screen is a table of small
// integers whose rows are cyclic shifts of one to four base rows, with a bias
// and a divisor that turn a table entry into a threshold level.
//
// For speed every cell also carries the smallest byte value that turns white
// there, found once per distinct entry with the exact rule of the dither.

#include <vector>

class DitherScreen {
public:
    // The screen for type 0..3, or null for any other number.
    static const DitherScreen* ForType(int type);

    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    int Entry(int row, int col) const { return m_entries[row * m_cols + col]; }
    // Smallest byte value that is white in this cell (0..245).
    const unsigned char* WhiteFromRow(int row) const { return &m_whiteFrom[row * m_cols]; }

    // The dither rule for one byte v and one table entry.
    static bool IsWhite(unsigned char v, int entry, int bias, int divisor);

private:
    DitherScreen(const std::vector<std::vector<int>>& baseRows, int rows, int shiftStep, int bias, int divisor);

    int m_rows;
    int m_cols;
    std::vector<int> m_entries;
    std::vector<unsigned char> m_whiteFrom;
};
