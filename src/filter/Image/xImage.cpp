/*
 * Owns one FreeImage bitmap per object and ties the library's start and shutdown to the number of
 * live objects. New bitmaps from Create and Load pass through Replace, which frees the old one
 * only once a new one exists. The getters answer 0 or null for an empty image, apart from
 * GetColorType, which passes the pointer straight on. The processing methods at the end leave the
 * image as it is and return fixed results.
 */
#include "Image/xImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <lcms2.h>

#include "Log/Logger.h"

int xImage::s_objCount = 0;

// The first object starts FreeImage, before its constructor makes any bitmap. Each call is
// balanced by the decrement in the destructor.
void xImage::CountNewImage()
{
    if (s_objCount < 1) {
        FreeImage_Initialise(FALSE);
    }
    ++s_objCount;
}

xImage::xImage()
{
    CountNewImage();
}

xImage::xImage(unsigned char* bits, unsigned pitch, unsigned width, unsigned height, unsigned bpp)
{
    CountNewImage();
    if (bits != nullptr) {
        m_pBitmap = FreeImage_ConvertFromRawBits(bits, static_cast<int>(width), static_cast<int>(height),
                                                 static_cast<int>(pitch), bpp, 0xFF0000, 0x00FF00, 0x0000FF,
                                                 FALSE);
    }
}

xImage::~xImage()
{
    // The bitmap has to be freed before the count drops, because the last object shuts the library
    // down just below.
    Destory();
    --s_objCount;
    if (s_objCount <= 0) {
        FreeImage_DeInitialise();
    }
}

// Takes ownership of newBitmap. A null argument, the usual sign of a failed FreeImage call,
// returns false and keeps the current bitmap.
bool xImage::Replace(FIBITMAP* newBitmap)
{
    if (newBitmap == nullptr) {
        return false;
    }
    // Passing the bitmap already held must not free it, as it is stored again below.
    if (m_pBitmap != nullptr && m_pBitmap != newBitmap) {
        FreeImage_Unload(m_pBitmap);
    }
    m_pBitmap = newBitmap;
    return true;
}

bool xImage::Create(unsigned width, unsigned height, unsigned bpp)
{
    return Replace(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp), 0, 0, 0));
}

// Clearing the pointer makes a second call harmless, such as the destructor's after an explicit
// one.
void xImage::Destory()
{
    if (m_pBitmap != nullptr) {
        FreeImage_Unload(m_pBitmap);
        m_pBitmap = nullptr;
    }
}

// If FreeImage cannot read the file, Replace gets null and the image keeps its earlier content.
bool xImage::Load(const char* path, FREE_IMAGE_FORMAT format, int flags)
{
    if (path == nullptr) {
        return false;
    }
    return Replace(FreeImage_Load(format, path, flags));
}

// A mask of -1 leaves the process's file creation mask alone; any other value applies only during
// the save.
bool xImage::Save(const char* path, FREE_IMAGE_FORMAT format, int flags, int mask)
{
    if (m_pBitmap == nullptr || path == nullptr) {
        return false;
    }
    mode_t previous = 0;
    if (mask != -1) {
        previous = umask(static_cast<mode_t>(mask));
    }
    const bool saved = FreeImage_Save(format, m_pBitmap, path, flags) != FALSE;
    // The umask belongs to the whole process, so it is restored whether or not the save succeeded.
    if (mask != -1) {
        umask(previous);
    }
    return saved;
}

bool xImage::IsEmpty() const
{
    return m_pBitmap == nullptr;
}

unsigned char* xImage::GetBits() const
{
    return m_pBitmap != nullptr ? FreeImage_GetBits(m_pBitmap) : nullptr;
}

unsigned xImage::GetWidth() const
{
    return m_pBitmap != nullptr ? FreeImage_GetWidth(m_pBitmap) : 0;
}

unsigned xImage::GetHeight() const
{
    return m_pBitmap != nullptr ? FreeImage_GetHeight(m_pBitmap) : 0;
}

unsigned xImage::GetPitch() const
{
    return m_pBitmap != nullptr ? FreeImage_GetPitch(m_pBitmap) : 0;
}

unsigned xImage::GetBpp() const
{
    return m_pBitmap != nullptr ? FreeImage_GetBPP(m_pBitmap) : 0;
}

unsigned char* xImage::GetScanLine(int row) const
{
    return m_pBitmap != nullptr ? FreeImage_GetScanLine(m_pBitmap, row) : nullptr;
}

// Counts the padding at the end of each row, since the pitch includes it.
unsigned xImage::GetDataSize() const
{
    return GetPitch() * GetHeight();
}

FREE_IMAGE_COLOR_TYPE xImage::GetColorType() const
{
    return FreeImage_GetColorType(m_pBitmap);
}

// Rounds a row up to whole 32-bit words. Ten pixels at 24 bits are 240 bits: (240 + 31) / 32 = 8
// words, so 32 bytes for 30 bytes of pixels.
unsigned xImage::BytePerLine(unsigned width, unsigned bpp)
{
    return ((width * bpp + 31) / 32) * 4;
}

bool xImage::CenFormat(int, int) { return false; }
bool xImage::Rotate(double) { return false; }
bool xImage::FlipVertical() { return false; }
bool xImage::Resample(unsigned, unsigned, FREE_IMAGE_FILTER) { return false; }
bool xImage::ToGray() { return false; }
bool xImage::To24Bits() { return false; }
bool xImage::Invert() { return false; }
bool xImage::AdjustBrightness(double) { return false; }
bool xImage::AdjustContrast(double) { return false; }
bool xImage::ConvertRgbAndBgr() { return false; }
bool xImage::CopyTo(xImage*, bool) { return false; }
bool xImage::ColorTransform(const char*, const char*) { return false; }
void xImage::AdjustSaturate(int) {}
void xImage::FreeImage_AdjustSaturate(int) {}
bool xImage::OrderDitherByte(int) { return false; }
bool xImage::Dither(int) { return false; }
bool xImage::Thresdhold(unsigned char) { return false; }
bool xImage::Thresdhold8Bits(unsigned char) { return false; }
bool xImage::ExtractBlack(xImage*, xImage*) { return false; }
bool xImage::ExtractYMC(xImage*, xImage*, xImage*) { return false; }
tagXRECT xImage::GetValidRect(bool) { return tagXRECT{0, 0, 0, 0}; }
bool xImage::CombiMask(xImage*, int, unsigned char) { return false; }
bool xImage::EnlargeWhite(int, unsigned char) { return false; }
bool xImage::Offset(int, int) { return false; }
bool xImage::ExtractValidBytes(std::vector<unsigned char>&, unsigned, unsigned) { return false; }
bool xImage::NearPixel(const unsigned char*, int, int, int, int, int, unsigned char) { return false; }
bool xImage::SetNeighborEmpty(unsigned char*, int, int, int, int, int, int, int, unsigned char) { return false; }
bool xImage::SetHDirectEmpty(unsigned char*, int, int, int, int, int, int, int, unsigned char) { return false; }
// Hands out a one-element array holding 1 and returns its length. The array comes from new[], so
// the caller must release it with delete[].
int xImage::gen_convolve_matrix(float, float** matrix) { *matrix = new float[1]{1.0f}; return 1; }
// The trailing parentheses zero the table of length * 256 floats, which the caller owns and must
// release with delete[].
float* xImage::gen_lookup_table(float*, int length) { return new float[length * 256](); }
void xImage::blur_line(float*, float*, int, unsigned char*, unsigned char*, int, int) {}
bool xImage::GetCol(unsigned char*, unsigned) { return false; }
bool xImage::SetCol(unsigned char*, unsigned) { return false; }
bool xImage::GaussianBlur(float) { return false; }
bool xImage::UnsharpMask(float, float, int) { return false; }
