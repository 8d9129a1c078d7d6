#pragma once
// The per-row loops of the page's hot passes (the byte swap of the render, the
// black and colour separation). They run over every pixel of every side, so
// they are written in fixed blocks that the compiler turns into vector
// operations; on x86-64 each also has a variant for AVX2, picked at run time,
// since interleaved three-byte pixels need its byte shuffles to vectorise.

#include <cstddef>

namespace pixelrows {

// Exchanges bytes 0 and 2 of each three-byte pixel.
void SwapRedBlue(unsigned char* row, size_t pixels);

// The inverted channels of three-byte pixels, one plane each: plane0[x] =
// 255 - byte 0 of pixel x, and so on.
void SplitInverted(const unsigned char* row, unsigned char* plane0, unsigned char* plane1, unsigned char* plane2,
                   size_t pixels);

// zero[x] = 1 where every byte of pixel x is 0, otherwise 0; true when any is.
bool MarkZeroPixels(const unsigned char* row, unsigned bytesPerPixel, size_t pixels, unsigned char* zero);

// Where flags[x] is 1: black[x] = 255 and every byte of pixel x 255; where it
// is 0 nothing changes.
void ApplyBlack(unsigned char* row, unsigned bytesPerPixel, const unsigned char* flags, unsigned char* black,
                size_t pixels);

// flags[x] &= allowed[x] (both 0 or 1).
void KeepAllowed(unsigned char* flags, const unsigned char* allowed, size_t pixels);

}  // namespace pixelrows
