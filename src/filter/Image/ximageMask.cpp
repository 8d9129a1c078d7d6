// xImage: panel separation, bounding band and mask shaping (one file per section
// of ximage.h).
#include "Image/ximage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Image/BitPlane.h"
#include "Image/BlockLoop.h"
#include "Image/DiamondFill.h"
#include "Image/PixelRows.h"

namespace {

// Whether mask can govern image: an 8-bit image of the same width and height.
bool IsMaskFor(const xImage& mask, const xImage& image)
{
    return !mask.IsEmpty() && mask.GetBpp() == 8 && mask.GetWidth() == image.GetWidth() &&
           mask.GetHeight() == image.GetHeight();
}

// Gives plane a zero-filled 8-bit bitmap of width x height; false when it has none of that size.
bool CreatePlane(xImage& plane, unsigned width, unsigned height)
{
    plane.Create(width, height, 8);
    return !plane.IsEmpty() && plane.GetWidth() == width && plane.GetHeight() == height;
}

// How a row stands to one byte value: it lacks it, holds nothing else, or has both.
enum class ByteRow {
    Without,
    Only,
    Mixed
};

ByteRow ClassifyRow(const unsigned char* row, int width, unsigned char byte)
{
    const size_t n = static_cast<size_t>(width);
    if (memchr(row, byte, n) == nullptr) {
        return ByteRow::Without;
    }
    // Comparing the row with itself shifted by one finds whether all bytes are equal.
    if (row[0] == byte && memcmp(row, row + 1, n - 1) == 0) {
        return ByteRow::Only;
    }
    return ByteRow::Mixed;
}

// The triggers of CombiMask in one mask row: the positions that hold setValue.
DiamondFill::Row MaskTriggers(const unsigned char* __restrict mask, unsigned char setValue,
                              unsigned char* __restrict flags, int width)
{
    switch (ClassifyRow(mask, width, setValue)) {
    case ByteRow::Without:
        return DiamondFill::Row::None;
    case ByteRow::Only:
        return DiamondFill::Row::All;
    case ByteRow::Mixed:
        break;
    }
    ForEachInBlocks(0, width, [=](int x) { flags[x] = mask[x] == setValue; });
    return DiamondFill::Row::Some;
}

// Flags positions first .. end - 1 of a row that are not the opposite byte but
// touch it to the left, to the right, above or below.
void FlagEdgeTouches(const unsigned char* __restrict row, const unsigned char* __restrict above,
                     const unsigned char* __restrict below, unsigned char opposite, unsigned char* __restrict flags,
                     int first, int end)
{
    ForEachInBlocks(first, end, [=](int x) {
        flags[x] = (row[x] != opposite) & ((row[x - 1] == opposite) | (row[x + 1] == opposite) |
                                           (above[x] == opposite) | (below[x] == opposite));
    });
}

// The triggers of EnlargeWhite in row y of an 8-bit pixel buffer: the positions
// that are not the opposite byte but touch it along an edge; rows and columns
// outside the image do not count. rowClass[y] is ClassifyRow of row y for the
// opposite byte: a row of only the opposite has no trigger, and a row without it
// has triggers only where a row above or below holds it.
DiamondFill::Row EdgeTriggers(const unsigned char* bits, ptrdiff_t pitch, int width, int height,
                              const std::vector<ByteRow>& rowClass, int y, unsigned char opposite, unsigned char* flags)
{
    const ByteRow self = rowClass[static_cast<size_t>(y)];
    const ByteRow up = y > 0 ? rowClass[static_cast<size_t>(y) - 1] : ByteRow::Without;
    const ByteRow down = y + 1 < height ? rowClass[static_cast<size_t>(y) + 1] : ByteRow::Without;
    if (self == ByteRow::Only || (self == ByteRow::Without && up == ByteRow::Without && down == ByteRow::Without)) {
        return DiamondFill::Row::None;
    }
    if (self == ByteRow::Without && (up == ByteRow::Only || down == ByteRow::Only)) {
        return DiamondFill::Row::All;
    }
    const unsigned char* row = bits + y * pitch;
    // A missing neighbour row is stood in for by the row itself: where the row
    // holds the opposite there is no trigger anyway.
    const unsigned char* above = y > 0 ? row - pitch : row;
    const unsigned char* below = y + 1 < height ? row + pitch : row;
    auto endTouches = [&](int x, int side) {
        return (row[x] != opposite) &
               ((side >= 0 && row[side] == opposite) | (above[x] == opposite) | (below[x] == opposite));
    };
    flags[0] = endTouches(0, width > 1 ? 1 : -1);
    if (width > 1) {
        FlagEdgeTouches(row, above, below, opposite, flags, 1, width - 1);
        flags[width - 1] = endTouches(width - 1, width - 2);
    }
    return DiamondFill::Row::Some;
}

}  // namespace

unsigned char xImage::MaskSetValue() const
{
    return GetColorType() == FIC_MINISBLACK ? 0 : 255;
}

bool xImage::ExtractBlack(xImage* mask, xImage* black)
{
    if (IsEmpty() || black == nullptr || GetBpp() < 8) {
        return false;
    }
    if (mask == nullptr) {
        return SeparateBlack([](unsigned) { return nullptr; }, black);
    }
    if (!IsMaskFor(*mask, *this)) {
        return false;
    }
    const unsigned char setValue = mask->MaskSetValue();
    std::vector<unsigned char> flags(GetWidth());
    return SeparateBlack(
        [&](unsigned y) {
            const unsigned char* m = mask->GetScanLine(static_cast<int>(y));
            for (size_t x = 0; x < flags.size(); ++x) {
                flags[x] = m[x] == setValue;
            }
            return flags.data();
        },
        black);
}

bool xImage::ExtractBlack(const BitPlane& allowed, xImage* black)
{
    if (IsEmpty() || black == nullptr || GetBpp() < 8 || allowed.Width() != GetWidth() ||
        allowed.Height() != GetHeight()) {
        return false;
    }
    std::vector<unsigned char> flags(GetWidth());
    return SeparateBlack(
        [&](unsigned y) {
            allowed.ExpandRow(y, flags.data());
            return flags.data();
        },
        black);
}

// Every pixel of all zero bytes where black is allowed becomes full ink in the
// black plane and white in the page. Rows without such a pixel are passed over
// before their allowed flags are asked for.
bool xImage::SeparateBlack(const AllowedRow& allowed, xImage* black)
{
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    const unsigned bytes = GetBpp() / 8;
    if (!CreatePlane(*black, width, height)) {
        return false;  // no plane to write into
    }
    std::vector<unsigned char> zero(width);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = GetScanLine(static_cast<int>(y));
        if (!pixelrows::MarkZeroPixels(row, bytes, width, zero.data())) {
            continue;
        }
        const unsigned char* m = allowed(y);
        if (m != nullptr) {
            pixelrows::KeepAllowed(zero.data(), m, width);
        }
        pixelrows::ApplyBlack(row, bytes, zero.data(), black->GetScanLine(static_cast<int>(y)), width);
    }
    return true;
}

bool xImage::ExtractYMC(xImage* yellow, xImage* magenta, xImage* cyan)
{
    if (IsEmpty() || yellow == nullptr || magenta == nullptr || cyan == nullptr || GetBpp() < 24) {
        return false;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    const unsigned bytes = GetBpp() / 8;
    xImage* planes[3] = {yellow, magenta, cyan};
    for (xImage* plane : planes) {
        if (!CreatePlane(*plane, width, height)) {
            return false;  // no plane to write into
        }
    }
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* pixel = GetScanLine(static_cast<int>(y));
        unsigned char* ye = yellow->GetScanLine(static_cast<int>(y));
        unsigned char* ma = magenta->GetScanLine(static_cast<int>(y));
        unsigned char* cy = cyan->GetScanLine(static_cast<int>(y));
        if (bytes == 3) {
            pixelrows::SplitInverted(pixel, ye, ma, cy, width);
            continue;
        }
        for (unsigned x = 0; x < width; ++x, pixel += bytes) {
            ye[x] = static_cast<unsigned char>(255 - pixel[0]);
            ma[x] = static_cast<unsigned char>(255 - pixel[1]);
            cy[x] = static_cast<unsigned char>(255 - pixel[2]);
        }
    }
    return true;
}

tagXRECT xImage::GetValidRect(bool blackIsEmpty)
{
    if (IsEmpty()) {
        return tagXRECT{0, 0, 0, 0};
    }
    const int width = static_cast<int>(GetWidth());
    const int height = static_cast<int>(GetHeight());
    const int bytes = static_cast<int>(GetBpp() / 8);
    const unsigned char emptyValue = blackIsEmpty ? 0 : 0xFF;
    const int rowBytes = width * bytes;
    tagXRECT rect{width - 1, height - 1, 0, 0};
    // A pixel is bpp / 8 bytes wide: below 8 bits that is no byte at all, so no
    // pixel differs from the empty value and no row is read.
    for (int y = 0; rowBytes > 0 && y < height; ++y) {
        const unsigned char* row = GetScanLine(y);
        int first = 0;
        while (first < rowBytes && row[first] == emptyValue) {
            ++first;
        }
        if (first == rowBytes) {
            continue;
        }
        int last = rowBytes - 1;
        while (row[last] == emptyValue) {
            --last;
        }
        rect.left = std::min(rect.left, first / bytes);
        rect.right = std::max(rect.right, last / bytes);
        rect.top = std::min(rect.top, y);
        rect.bottom = std::max(rect.bottom, y);
    }
    return rect;
}

bool xImage::CombiMask(xImage* mask, int radius, unsigned char value)
{
    if (mask == nullptr || IsEmpty() || GetBpp() < 8 || !IsMaskFor(*mask, *this)) {
        return false;
    }
    const int width = static_cast<int>(GetWidth());
    const unsigned char setValue = mask->MaskSetValue();
    const unsigned char* maskBits = mask->GetBits();
    const ptrdiff_t maskPitch = static_cast<ptrdiff_t>(mask->GetPitch());
    DiamondFill fill(width, static_cast<int>(GetHeight()), radius);
    fill.Run(
        [&](int y, unsigned char* flags) { return MaskTriggers(maskBits + y * maskPitch, setValue, flags, width); },
        GetBits(), static_cast<int>(GetPitch()), static_cast<int>(GetBpp() / 8), value);
    return true;
}

bool xImage::EnlargeWhite(int radius, unsigned char value)
{
    if (IsEmpty() || GetBpp() != 8) {
        return false;
    }
    const int width = static_cast<int>(GetWidth());
    const int height = static_cast<int>(GetHeight());
    const unsigned char opposite = static_cast<unsigned char>(255 - value);
    unsigned char* bits = GetBits();
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(GetPitch());
    std::vector<ByteRow> rowClass(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rowClass[static_cast<size_t>(y)] = ClassifyRow(bits + y * pitch, width, opposite);
    }
    // The triggers are all found (from the unchanged pixels) before the first pixel is painted.
    DiamondFill fill(width, height, radius);
    fill.Run(
        [&](int y, unsigned char* flags) {
            return EdgeTriggers(bits, pitch, width, height, rowClass, y, opposite, flags);
        },
        bits, static_cast<int>(pitch), 1, value);
    return true;
}

bool xImage::Offset(int dx, int dy)
{
    const unsigned bpp = GetBpp();
    if (bpp != 8 && bpp != 24) {
        return false;
    }
    const int width = static_cast<int>(GetWidth());
    const int height = static_cast<int>(GetHeight());
    const size_t pitch = GetPitch();
    const size_t bytes = bpp / 8;
    const unsigned char fill = GetColorType() == FIC_MINISBLACK ? 255 : 0;
    std::vector<unsigned char> shifted(pitch * static_cast<size_t>(height), fill);
    // Target columns x with 0 <= x - dx < width, clipped to the image.
    const long long firstX = std::max<long long>(0, dx);
    const long long endX = std::min<long long>(width, static_cast<long long>(width) + dx);
    if (firstX < endX) {
        const size_t runBytes = static_cast<size_t>(endX - firstX) * bytes;
        for (int y = 0; y < height; ++y) {
            const long long sourceY = static_cast<long long>(y) - dy;
            if (sourceY < 0 || sourceY >= height) {
                continue;
            }
            memcpy(shifted.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(firstX) * bytes,
                   GetScanLine(static_cast<int>(sourceY)) + static_cast<size_t>(firstX - dx) * bytes, runBytes);
        }
    }
    memcpy(GetBits(), shifted.data(), shifted.size());
    return true;
}

bool xImage::ExtractValidBytes(std::vector<unsigned char>& out, unsigned rowBytes, unsigned rows)
{
    if (IsEmpty()) {
        return false;
    }
    // A longer row would read past the end of the pixel buffer.
    if (rowBytes > GetPitch()) {
        return false;
    }
    const size_t n = rowBytes != 0 ? rowBytes : (static_cast<size_t>(GetBpp()) * GetWidth() + 7) / 8;
    const unsigned m = rows != 0 && rows <= GetHeight() ? rows : GetHeight();
    out.assign(n * m, 0);
    for (unsigned r = 0; r < m; ++r) {
        memcpy(out.data() + r * n, GetScanLine(static_cast<int>(r)), n);
    }
    return true;
}

bool xImage::NearPixel(const unsigned char* bits, int pitch, int x, int y, int width, int height, unsigned char value)
{
    if (bits == nullptr) {
        return false;
    }
    const unsigned char opposite = static_cast<unsigned char>(255 - value);
    const unsigned char* row = bits + static_cast<ptrdiff_t>(y) * pitch;
    if (row[x] == opposite) {
        return false;
    }
    return (x > 0 && row[x - 1] == opposite) || (x + 1 < width && row[x + 1] == opposite) ||
           (y > 0 && row[x - pitch] == opposite) || (y + 1 < height && row[x + pitch] == opposite);
}

namespace {

// Fills columns max(x - reach, 0) .. min(x + reach, width - 1) of one row.
void FillRun(unsigned char* row, int x, int width, long long reach, int bytesPerPixel, unsigned char value)
{
    const long long first = std::max<long long>(0, x - reach);
    const long long last = std::min<long long>(width - 1, x + reach);
    if (first <= last) {
        memset(row + first * bytesPerPixel, value, static_cast<size_t>(last - first + 1) * bytesPerPixel);
    }
}

}  // namespace

bool xImage::SetNeighborEmpty(unsigned char* bits, int pitch, int x, int y, int width, int height, int radius,
                              int bytesPerPixel, unsigned char value)
{
    if (bits == nullptr) {
        return false;
    }
    const long long r = radius;
    const long long firstY = std::max<long long>(0, y - r);
    const long long lastY = std::min<long long>(height - 1, y + r);
    for (long long yy = firstY; yy <= lastY; ++yy) {
        const long long reach = r - (yy > y ? yy - y : y - yy);
        FillRun(bits + yy * pitch, x, width, reach, bytesPerPixel, value);
    }
    return true;
}

bool xImage::SetHDirectEmpty(unsigned char* bits, int pitch, int x, int y, int width, int height, int radius,
                             int bytesPerPixel, unsigned char value)
{
    if (bits == nullptr) {
        return false;
    }
    if (y >= 0 && y < height && radius >= 0) {
        FillRun(bits + static_cast<ptrdiff_t>(y) * pitch, x, width, radius, bytesPerPixel, value);
    }
    return true;
}
