/*
 * Runs simple per-byte operations over one row of pixels. Each public function hands the whole
 * 16-pixel blocks to a kernel and finishes the remaining pixels in a plain loop, so a row may have
 * any length. Flags travel between the functions as bytes of 0 or 1: MarkZeroPixels produces them,
 * KeepAllowed narrows them and ApplyBlack consumes them. The functions keep no state, and padding
 * at the end of a row is not touched.
 */
#include "Image/PixelRows.h"

#include <cstring>

// ThreadSanitizer instruments the clones' resolver, which the loader runs before
// the sanitizer's runtime is up (a crash at start), so its builds take one kernel.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define PIXEL_ROWS_KERNEL __attribute__((target_clones("default", "avx2")))
#else
#define PIXEL_ROWS_KERNEL
#endif

namespace pixelrows {

namespace {

// Pixels per kernel step. A row of 35 pixels gives 2 blocks, and the plain loop then handles
// pixels 32 to 34.
constexpr size_t kBlock = 16;

// Handles whole blocks only; the caller must make sure that row holds 48 bytes for each block.
PIXEL_ROWS_KERNEL
void SwapBlocks(unsigned char* __restrict row, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char* __restrict p = row + 3 * kBlock * b;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
        for (size_t k = 0; k < kBlock; ++k) {
            const unsigned char first = p[3 * k];
            p[3 * k] = p[3 * k + 2];
            p[3 * k + 2] = first;
        }
    }
}

// The __restrict qualifiers promise that the row and the three planes do not overlap, so the
// planes must be separate buffers and the split cannot be done in place.
PIXEL_ROWS_KERNEL
void SplitBlocks(const unsigned char* __restrict row, unsigned char* __restrict plane0,
                 unsigned char* __restrict plane1, unsigned char* __restrict plane2, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        const unsigned char* __restrict p = row + 3 * kBlock * b;
        const size_t x = kBlock * b;
        for (size_t k = 0; k < kBlock; ++k) {
            plane0[x + k] = static_cast<unsigned char>(255 - p[3 * k]);
            plane1[x + k] = static_cast<unsigned char>(255 - p[3 * k + 1]);
            plane2[x + k] = static_cast<unsigned char>(255 - p[3 * k + 2]);
        }
    }
}

// Writes one flag per pixel and returns the OR of them all, which is 1 when at least one pixel was
// zero and 0 otherwise, also for zero blocks.
PIXEL_ROWS_KERNEL
unsigned char MarkZeroBlocks3(const unsigned char* __restrict row, unsigned char* __restrict zero, size_t blocks)
{
    unsigned char any = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const unsigned char* __restrict p = row + 3 * kBlock * b;
        unsigned char* __restrict z = zero + kBlock * b;
        for (size_t k = 0; k < kBlock; ++k) {
            // The OR of the three bytes is 0 only when all three are 0, so one comparison gives
            // the flag without a branch. Bytes 0, 0, 5 give 5 and therefore flag 0.
            z[k] = (p[3 * k] | p[3 * k + 1] | p[3 * k + 2]) == 0;
            any |= z[k];
        }
    }
    return any;
}

// The one-byte counterpart of MarkZeroBlocks3: a pixel is a single byte, so row and flags advance
// at the same pace.
PIXEL_ROWS_KERNEL
unsigned char MarkZeroBlocks1(const unsigned char* __restrict row, unsigned char* __restrict zero, size_t blocks)
{
    unsigned char any = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const unsigned char* __restrict p = row + kBlock * b;
        unsigned char* __restrict z = zero + kBlock * b;
        for (size_t k = 0; k < kBlock; ++k) {
            z[k] = p[k] == 0;
            any |= z[k];
        }
    }
    return any;
}

// Sets the flagged pixels without branching: each flag is widened to a full byte mask and ORed in,
// so unflagged pixels are written back unchanged.
PIXEL_ROWS_KERNEL
void ApplyBlackBlocks3(unsigned char* __restrict row, const unsigned char* __restrict flags,
                       unsigned char* __restrict black, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char* __restrict p = row + 3 * kBlock * b;
        const unsigned char* __restrict f = flags + kBlock * b;
        unsigned char* __restrict k = black + kBlock * b;
        for (size_t i = 0; i < kBlock; ++i) {
            // Negating 1 and cutting to a byte gives 255, and 0 stays 0. The flag must be exactly
            // 0 or 1: a flag of 2 would give 254 and set only some of the bits.
            const unsigned char set = static_cast<unsigned char>(-f[i]);
            k[i] |= set;
            p[3 * i] |= set;
            p[3 * i + 1] |= set;
            p[3 * i + 2] |= set;
        }
    }
}

PIXEL_ROWS_KERNEL
void ApplyBlackBlocks1(unsigned char* __restrict row, const unsigned char* __restrict flags,
                       unsigned char* __restrict black, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char* __restrict p = row + kBlock * b;
        const unsigned char* __restrict f = flags + kBlock * b;
        unsigned char* __restrict k = black + kBlock * b;
        for (size_t i = 0; i < kBlock; ++i) {
            const unsigned char set = static_cast<unsigned char>(-f[i]);
            k[i] |= set;
            p[i] |= set;
        }
    }
}

// A bitwise AND is enough because both sides are 0 or 1. With other non-zero values it could drop
// a flag, as 2 & 1 is 0.
PIXEL_ROWS_KERNEL
void KeepAllowedBlocks(unsigned char* __restrict flags, const unsigned char* __restrict allowed, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char* __restrict f = flags + kBlock * b;
        const unsigned char* __restrict a = allowed + kBlock * b;
        for (size_t k = 0; k < kBlock; ++k) {
            f[k] &= a[k];
        }
    }
}

// Takes a pixel of any byte size, for the tail of a row and for the sizes that have no kernel.
bool IsZeroPixel(const unsigned char* pixel, unsigned bytes)
{
    for (unsigned b = 0; b < bytes; ++b) {
        if (pixel[b] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

void SwapRedBlue(unsigned char* row, size_t pixels)
{
    const size_t blocks = pixels / kBlock;
    SwapBlocks(row, blocks);
    // Starts at the first pixel after the last whole block; with fewer than 16 pixels the kernel
    // did nothing and this loop does the whole row.
    for (size_t x = blocks * kBlock; x < pixels; ++x) {
        const unsigned char first = row[3 * x];
        row[3 * x] = row[3 * x + 2];
        row[3 * x + 2] = first;
    }
}

void SplitInverted(const unsigned char* row, unsigned char* plane0, unsigned char* plane1, unsigned char* plane2,
                   size_t pixels)
{
    const size_t blocks = pixels / kBlock;
    SplitBlocks(row, plane0, plane1, plane2, blocks);
    for (size_t x = blocks * kBlock; x < pixels; ++x) {
        plane0[x] = static_cast<unsigned char>(255 - row[3 * x]);
        plane1[x] = static_cast<unsigned char>(255 - row[3 * x + 1]);
        plane2[x] = static_cast<unsigned char>(255 - row[3 * x + 2]);
    }
}

// Works in two stages: a search for a zero byte anywhere in the row, then the per-pixel marking.
// The first only rules rows out, since a pixel such as 0, 10, 20 contains a zero byte without
// being a zero pixel.
bool MarkZeroPixels(const unsigned char* row, unsigned bytesPerPixel, size_t pixels, unsigned char* zero)
{
    // Most rows of a picture hold no zero byte at all, which the library's search finds fastest.
    if (memchr(row, 0, pixels * bytesPerPixel) == nullptr) {
        // This exit leaves the zero array unwritten, so its contents count only after a true
        // result. An empty row also ends here.
        return false;
    }
    size_t x = 0;
    unsigned char any = 0;
    // Only sizes 1 and 3 have kernels. For any other size x stays 0 and the loop below marks the
    // whole row.
    if (bytesPerPixel == 3 || bytesPerPixel == 1) {
        const size_t blocks = pixels / kBlock;
        any = bytesPerPixel == 3 ? MarkZeroBlocks3(row, zero, blocks) : MarkZeroBlocks1(row, zero, blocks);
        x = blocks * kBlock;
    }
    for (; x < pixels; ++x) {
        zero[x] = IsZeroPixel(row + x * bytesPerPixel, bytesPerPixel);
        any |= zero[x];
    }
    return any != 0;
}

// Flags must be 0 or 1: the kernels use them as numbers while the tail loop only tests for
// non-zero, and the two agree just for those values.
void ApplyBlack(unsigned char* row, unsigned bytesPerPixel, const unsigned char* flags, unsigned char* black,
                size_t pixels)
{
    size_t x = 0;
    if (bytesPerPixel == 3 || bytesPerPixel == 1) {
        const size_t blocks = pixels / kBlock;
        if (bytesPerPixel == 3) {
            ApplyBlackBlocks3(row, flags, black, blocks);
        } else {
            ApplyBlackBlocks1(row, flags, black, blocks);
        }
        x = blocks * kBlock;
    }
    for (; x < pixels; ++x) {
        if (flags[x] != 0) {
            black[x] = 255;
            memset(row + x * bytesPerPixel, 255, bytesPerPixel);
        }
    }
}

void KeepAllowed(unsigned char* __restrict flags, const unsigned char* __restrict allowed, size_t pixels)
{
    const size_t blocks = pixels / kBlock;
    KeepAllowedBlocks(flags, allowed, blocks);
    for (size_t x = blocks * kBlock; x < pixels; ++x) {
        flags[x] &= allowed[x];
    }
}

}  // namespace pixelrows
