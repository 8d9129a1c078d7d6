/*
 * Shrinks an RGB page by a whole factor, averaging square blocks of pixels, so that its longer
 * side fits a limit. Start sets the factor and returns the header of the result; then, for each
 * line from the top, the caller fills the buffer from LineFor and passes the line to AddLine. Sums
 * gather per output column until WriteRow turns them into a row.
 */
#include "jobs/PageReducer.h"

#include <algorithm>

namespace {

const unsigned kRgb = 3;

unsigned DivideRoundingUp(unsigned value, unsigned divisor)
{
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

}  // namespace

cups_page_header2_t PageReducer::Start(const cups_page_header2_t& rgbPage, uint32_t maxSide)
{
    m_width = rgbPage.cupsWidth;
    m_height = rgbPage.cupsHeight;
    const unsigned longest = std::max(m_width, m_height);
    // With a longest side of 2500 and a limit of 1000 the factor is 3, and 2500 pixels become 834.
    // A limit of 0 means none.
    m_factor = maxSide == 0 ? 1 : std::max(1u, DivideRoundingUp(longest, maxSide));
    m_linesInRow = 0;
    m_line.clear();
    m_sums.clear();

    cups_page_header2_t reduced = rgbPage;
    if (m_factor == 1) {
        return reduced;
    }
    m_outWidth = DivideRoundingUp(m_width, m_factor);
    reduced.cupsWidth = m_outWidth;
    reduced.cupsHeight = DivideRoundingUp(m_height, m_factor);
    reduced.cupsBytesPerLine = m_outWidth * kRgb;
    m_line.assign(static_cast<size_t>(m_width) * kRgb, 255);
    m_sums.assign(static_cast<size_t>(m_outWidth) * kRgb, 0);
    return reduced;
}

unsigned char* PageReducer::LineFor(unsigned y, unsigned char* page)
{
    if (m_factor == 1) {
        return page + static_cast<size_t>(y) * m_width * kRgb;
    }
    // Every line shares this buffer, so each must be added before the next is filled.
    return m_line.data();
}

void PageReducer::AddLine(unsigned y, unsigned char* page)
{
    if (m_factor == 1 || y >= m_height) {
        return;
    }
    for (unsigned x = 0; x < m_width; ++x) {
        uint32_t* sum = &m_sums[static_cast<size_t>(x / m_factor) * kRgb];
        const unsigned char* pixel = &m_line[static_cast<size_t>(x) * kRgb];
        sum[0] += pixel[0];
        sum[1] += pixel[1];
        sum[2] += pixel[2];
    }
    ++m_linesInRow;
    // The last row may close early: 10 lines at factor 3 end rows at y = 2, 5, 8 and 9.
    if ((y + 1) % m_factor == 0 || y + 1 == m_height) {
        WriteRow(y / m_factor, page);
    }
}

// Each pixel of the row is the rounded average of its block; the blocks of
// the last column and of the last row may be narrower than the factor.
void PageReducer::WriteRow(unsigned row, unsigned char* page)
{
    unsigned char* out = page + static_cast<size_t>(row) * m_outWidth * kRgb;
    for (unsigned column = 0; column < m_outWidth; ++column) {
        const unsigned columns = std::min(m_factor, m_width - column * m_factor);
        const uint32_t count = columns * m_linesInRow;
        for (unsigned c = 0; c < kRgb; ++c) {
            uint32_t& sum = m_sums[static_cast<size_t>(column) * kRgb + c];
            // Adding half the count rounds to nearest: a sum of 14 over 4 pixels gives 4.
            out[column * kRgb + c] = static_cast<unsigned char>((sum + count / 2) / count);
            sum = 0;
        }
    }
    m_linesInRow = 0;
}
