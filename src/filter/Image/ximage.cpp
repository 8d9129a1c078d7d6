#include "Image/ximage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lcms2.h>

#include "Image/DiamondFill.h"
#include "Image/DitherScreen.h"
#include "Log/Logger.h"

int xImage::s_objCount = 0;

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
    Destory();
    --s_objCount;
    if (s_objCount <= 0) {
        FreeImage_DeInitialise();
    }
}

bool xImage::Replace(FIBITMAP* newBitmap)
{
    if (newBitmap == nullptr) {
        return false;
    }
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

void xImage::Destory()
{
    if (m_pBitmap != nullptr) {
        FreeImage_Unload(m_pBitmap);
        m_pBitmap = nullptr;
    }
}

bool xImage::Load(const char* path, FREE_IMAGE_FORMAT format, int flags)
{
    if (path == nullptr || !HasCardSize(path, format)) {
        return false;
    }
    return Replace(FreeImage_Load(format, path, flags));
}

// A data file is a card-sized image. Its header is read first (no pixels): a
// file that declares a size no card has (a few bytes may declare 1 x 2^31
// pixels, gigabytes once loaded) is refused as if it were missing.
bool xImage::HasCardSize(const char* path, FREE_IMAGE_FORMAT format)
{
    FIBITMAP* header = FreeImage_Load(format, path, FIF_LOAD_NOPIXELS);
    if (header == nullptr) {
        return true;  // not readable at all: the load itself fails
    }
    const unsigned width = FreeImage_GetWidth(header);
    const unsigned height = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    if (width <= MAX_DATA_SIDE && height <= MAX_DATA_SIDE &&
        uint64_t{width} * height <= MAX_DATA_PIXELS) {
        return true;
    }
    LOGD("Refused %s: %ux%u pixels is no card size", path, width, height);
    return false;
}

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

unsigned xImage::GetDataSize() const
{
    return GetPitch() * GetHeight();
}

FREE_IMAGE_COLOR_TYPE xImage::GetColorType() const
{
    return FreeImage_GetColorType(m_pBitmap);
}

unsigned xImage::BytePerLine(unsigned width, unsigned bpp)
{
    return ((width * bpp + 31) / 32) * 4;
}

// ---------------------------------------------------------------------------
// Geometry and FreeImage delegation

bool xImage::CenFormat(int width, int height)
{
    const unsigned bpp = GetBpp();
    if ((bpp != 8 && bpp != 24) || width <= 0 || height <= 0) {
        return false;
    }
    FIBITMAP* canvas = FreeImage_Allocate(width, height, static_cast<int>(bpp), 0, 0, 0);
    if (canvas == nullptr) {
        return false;
    }
    const unsigned canvasPitch = FreeImage_GetPitch(canvas);
    memset(FreeImage_GetBits(canvas), 0xFF, static_cast<size_t>(canvasPitch) * static_cast<unsigned>(height));

    const int oldWidth = static_cast<int>(GetWidth());
    const int oldHeight = static_cast<int>(GetHeight());
    const size_t bytes = bpp / 8;
    const int sx = std::max(oldWidth - width, 0) / 2;
    const int sy = std::max(oldHeight - height, 0) / 2;
    const int tx = std::max(width - oldWidth, 0) / 2;
    const int ty = std::max(height - oldHeight, 0) / 2;
    const size_t runBytes = static_cast<size_t>(std::min(width, oldWidth)) * bytes;
    for (int k = 0; ty + k < height && sy + k < oldHeight; ++k) {
        memcpy(FreeImage_GetScanLine(canvas, ty + k) + tx * bytes, GetScanLine(sy + k) + sx * bytes, runBytes);
    }
    return Replace(canvas);
}

bool xImage::Rotate(double angle)
{
    if (IsEmpty()) {
        return false;
    }
    return Replace(FreeImage_Rotate(m_pBitmap, angle, nullptr));
}

bool xImage::FlipVertical()
{
    return !IsEmpty() && FreeImage_FlipVertical(m_pBitmap) != FALSE;
}

bool xImage::Resample(unsigned width, unsigned height, FREE_IMAGE_FILTER filter)
{
    if (IsEmpty()) {
        return false;
    }
    if (GetWidth() == width && GetHeight() == height) {
        return true;
    }
    return Replace(FreeImage_Rescale(m_pBitmap, static_cast<int>(width), static_cast<int>(height), filter));
}

bool xImage::ToGray()
{
    if (IsEmpty()) {
        return false;
    }
    return Replace(FreeImage_ConvertTo8Bits(m_pBitmap));
}

bool xImage::To24Bits()
{
    if (IsEmpty()) {
        return false;
    }
    if (GetBpp() == 24) {
        return true;
    }
    return Replace(FreeImage_ConvertTo24Bits(m_pBitmap));
}

bool xImage::Invert()
{
    return !IsEmpty() && FreeImage_Invert(m_pBitmap) != FALSE;
}

bool xImage::AdjustBrightness(double percent)
{
    return !IsEmpty() && FreeImage_AdjustBrightness(m_pBitmap, percent) != FALSE;
}

bool xImage::AdjustContrast(double percent)
{
    return !IsEmpty() && FreeImage_AdjustContrast(m_pBitmap, percent) != FALSE;
}

bool xImage::ConvertRgbAndBgr()
{
    if (GetBpp() < 24) {
        return false;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    LOGD("ConvertRgbAndBgr height: %d, width: %d", height, width);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* pixel = GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x, pixel += 3) {
            std::swap(pixel[0], pixel[2]);
        }
    }
    return true;
}

bool xImage::CopyTo(xImage* target, bool copyPixels)
{
    if (target == nullptr) {
        return false;
    }
    target->Create(GetWidth(), GetHeight(), GetBpp());
    if (copyPixels && !IsEmpty() && target->GetDataSize() == GetDataSize()) {
        memcpy(target->GetBits(), GetBits(), GetDataSize());
    }
    return true;
}

bool xImage::ColorTransform(const char* inputProfile, const char* outputProfile)
{
    if (IsEmpty() || inputProfile == nullptr || outputProfile == nullptr || GetBpp() != 24) {
        return false;
    }
    cmsHPROFILE input = cmsOpenProfileFromFile(inputProfile, "r");
    if (input == nullptr) {
        LOGE("OpenProfileFromFile %s failed", inputProfile);
        return false;
    }
    cmsHPROFILE output = cmsOpenProfileFromFile(outputProfile, "r");
    if (output == nullptr) {
        LOGE("OpenProfileFromFile %s failed", outputProfile);
        cmsCloseProfile(input);
        return false;
    }
    cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    if (transform == nullptr) {
        LOGE("cmsCreateTransform failed");
        return false;
    }
    const unsigned pitch = GetPitch();
    const unsigned height = GetHeight();
    std::vector<unsigned char> scratch(static_cast<size_t>(pitch) * height, 0);
    unsigned char* bits = GetBits();
    for (unsigned r = 0; r < height; ++r) {
        cmsDoTransform(transform, bits + static_cast<size_t>(r) * pitch, scratch.data() + static_cast<size_t>(r) * pitch,
                       GetWidth());
    }
    cmsDeleteTransform(transform);
    memcpy(bits, scratch.data(), scratch.size());
    return true;
}

// ---------------------------------------------------------------------------
// Colour adjustment and halftoning

void xImage::AdjustSaturate(int value)
{
    if (!IsEmpty()) {
        FreeImage_AdjustSaturate(value);
    }
}

namespace {

// One pixel of the saturation change; p is the change as a fraction (-1..1).
void SaturatePixel(const unsigned char* in, unsigned char* out, double p)
{
    const int c[3] = {in[0], in[1], in[2]};
    const int maxC = std::max({c[0], c[1], c[2]});
    const int minC = std::min({c[0], c[1], c[2]});
    const double delta = (maxC - minC) / 255.0;
    if (delta == 0) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        return;
    }
    const double sum = (maxC + minC) / 255.0;
    const double L = sum * 0.5;
    const double S = L < 0.5 ? delta / sum : delta / (2.0 - sum);
    const double mid = L * 255;
    for (int i = 0; i < 3; ++i) {
        double v;
        if (p >= 0) {
            const double a = S + p >= 1.0 ? S : 1.0 - p;
            const double alpha = 1 / a - 1;
            v = c[i] + (c[i] - mid) * alpha;
        } else {
            v = mid + (c[i] - mid) * (1 + p);
        }
        // Guards the byte conversion; values from -100 to 100 stay within 0..255.
        v = std::min(std::max(v, 0.0), 255.0);
        out[i] = static_cast<unsigned char>(static_cast<int>(v));
    }
}

}  // namespace

void xImage::FreeImage_AdjustSaturate(int value)
{
    if (GetBpp() != 24) {
        return;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    // Same size and layout as the rows the pixels are rebuilt from.
    FIBITMAP* result = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24, 0xFF0000, 0x00FF00,
                                          0x0000FF);
    if (result == nullptr) {
        return;
    }
    const double p = value / 100.0;
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* in = GetScanLine(static_cast<int>(y));
        unsigned char* out = FreeImage_GetScanLine(result, static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x, in += 3, out += 3) {
            SaturatePixel(in, out, p);
        }
    }
    Replace(result);
}

bool xImage::OrderDitherByte(int type)
{
    if (IsEmpty()) {
        return false;
    }
    const DitherScreen* screen = DitherScreen::ForType(type);
    if (screen == nullptr) {
        return false;
    }
    if (GetBpp() != 8) {
        ToGray();
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    FIBITMAP* result = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8, 0, 0, 0);
    if (result == nullptr) {
        return false;
    }
    const unsigned cols = static_cast<unsigned>(screen->Cols());
    for (unsigned i = 0; i < height; ++i) {
        const unsigned char* in = GetScanLine(static_cast<int>(i));
        unsigned char* out = FreeImage_GetScanLine(result, static_cast<int>(i));
        const unsigned char* whiteFrom = screen->WhiteFromRow(static_cast<int>(i % static_cast<unsigned>(screen->Rows())));
        unsigned j = 0;
        while (j < width) {
            const unsigned run = std::min(cols, width - j);
            for (unsigned k = 0; k < run; ++k) {
                out[j + k] = in[j + k] >= whiteFrom[k] ? 255 : 0;
            }
            j += run;
        }
    }
    return Replace(result);
}

bool xImage::Dither(int type)
{
    if (IsEmpty()) {
        return false;
    }
    FIBITMAP* result = nullptr;
    switch (type) {
    case 0: result = FreeImage_Dither(m_pBitmap, FID_FS); break;
    case 1: result = FreeImage_Dither(m_pBitmap, FID_CLUSTER6x6); break;
    case 2: result = FreeImage_Threshold(m_pBitmap, 128); break;
    default: return false;
    }
    if (result == nullptr) {
        return false;
    }
    LOGD("Size of image after dither: %d, width: %d, height: %d, pitch: %d", FreeImage_GetDIBSize(result),
         FreeImage_GetWidth(result), FreeImage_GetHeight(result), FreeImage_GetPitch(result));
    return Replace(result);
}

bool xImage::Thresdhold(unsigned char level)
{
    if (IsEmpty()) {
        return false;
    }
    return Replace(FreeImage_Threshold(m_pBitmap, level));
}

bool xImage::Thresdhold8Bits(unsigned char level)
{
    if (IsEmpty()) {
        return false;
    }
    if (GetBpp() != 8) {
        ToGray();
    }
    if (GetBpp() != 8) {
        return true;  // the conversion failed; nothing meaningful to threshold
    }
    unsigned char table[256];
    for (int v = 0; v < 256; ++v) {
        table[v] = v > level ? 255 : 0;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) {
            row[x] = table[row[x]];
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Panel separation and masks

namespace {

// The value a mask pixel holds where it is set (shows black).
unsigned char MaskSetValue(const xImage& mask)
{
    return mask.GetColorType() == FIC_MINISBLACK ? 0 : 255;
}

bool IsZeroPixel(const unsigned char* pixel, unsigned bytes)
{
    for (unsigned b = 0; b < bytes; ++b) {
        if (pixel[b] != 0) {
            return false;
        }
    }
    return true;
}

// How a row stands to one byte value: it lacks it, holds nothing else, or has both.
enum class ByteRow { Without, Only, Mixed };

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

// Runs f(x) for x = first .. end - 1 in fixed blocks of 16, which the compiler
// turns into vector operations at its default optimisation level.
template <typename F>
inline void ForEachInBlocks(int first, int end, F f)
{
    int x = first;
    for (; x + 16 <= end; x += 16) {
        for (int k = 0; k < 16; ++k) {
            f(x + k);
        }
    }
    for (; x < end; ++x) {
        f(x);
    }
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
    int x = first;
    for (; x + 16 <= end; x += 16) {
        for (int k = 0; k < 16; ++k) {
            const int i = x + k;
            flags[i] = (row[i] != opposite) & ((row[i - 1] == opposite) | (row[i + 1] == opposite) |
                                               (above[i] == opposite) | (below[i] == opposite));
        }
    }
    for (; x < end; ++x) {
        flags[x] = (row[x] != opposite) & ((row[x - 1] == opposite) | (row[x + 1] == opposite) |
                                           (above[x] == opposite) | (below[x] == opposite));
    }
}

// The triggers of EnlargeWhite in row y of an 8-bit pixel buffer: the positions
// that are not the opposite byte but touch it along an edge; rows and columns
// outside the image do not count. rowClass[y] is ClassifyRow of row y for the
// opposite byte: a row of only the opposite has no trigger, and a row without it
// has triggers only where a row above or below holds it.
DiamondFill::Row EdgeTriggers(const unsigned char* bits, ptrdiff_t pitch, int width, int height,
                              const std::vector<ByteRow>& rowClass, int y, unsigned char opposite,
                              unsigned char* flags)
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

bool xImage::ExtractBlack(xImage* mask, xImage* black)
{
    if (IsEmpty() || black == nullptr || GetBpp() < 8) {
        return false;
    }
    if (mask != nullptr && (mask->IsEmpty() || mask->GetBpp() != 8 || mask->GetWidth() != GetWidth() ||
                            mask->GetHeight() != GetHeight())) {
        return false;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    const unsigned bytes = GetBpp() / 8;
    black->Create(width, height, 8);
    if (black->IsEmpty() || black->GetWidth() != width || black->GetHeight() != height) {
        return false;  // no plane to write into
    }
    const unsigned char setValue = mask != nullptr ? MaskSetValue(*mask) : 0;
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* pixel = GetScanLine(static_cast<int>(y));
        unsigned char* k = black->GetScanLine(static_cast<int>(y));
        const unsigned char* m = mask != nullptr ? mask->GetScanLine(static_cast<int>(y)) : nullptr;
        for (unsigned x = 0; x < width; ++x, pixel += bytes) {
            if ((m == nullptr || m[x] == setValue) && IsZeroPixel(pixel, bytes)) {
                k[x] = 255;
                memset(pixel, 255, bytes);
            }
        }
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
        plane->Create(width, height, 8);
        if (plane->IsEmpty() || plane->GetWidth() != width || plane->GetHeight() != height) {
            return false;  // no plane to write into
        }
    }
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* pixel = GetScanLine(static_cast<int>(y));
        unsigned char* ye = yellow->GetScanLine(static_cast<int>(y));
        unsigned char* ma = magenta->GetScanLine(static_cast<int>(y));
        unsigned char* cy = cyan->GetScanLine(static_cast<int>(y));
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
    if (mask == nullptr || mask->IsEmpty() || IsEmpty() || GetBpp() < 8 || mask->GetBpp() != 8 ||
        mask->GetWidth() != GetWidth() || mask->GetHeight() != GetHeight()) {
        return false;
    }
    const int width = static_cast<int>(GetWidth());
    const unsigned char setValue = MaskSetValue(*mask);
    const unsigned char* maskBits = mask->GetBits();
    const ptrdiff_t maskPitch = static_cast<ptrdiff_t>(mask->GetPitch());
    DiamondFill fill(width, static_cast<int>(GetHeight()), radius);
    fill.Run([&](int y, unsigned char* flags) { return MaskTriggers(maskBits + y * maskPitch, setValue, flags, width); },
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

bool xImage::NearPixel(const unsigned char* bits, int pitch, int x, int y, int width, int height,
                       unsigned char value)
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

// ---------------------------------------------------------------------------
// Blur and unsharp mask

int xImage::gen_convolve_matrix(float radius, float** matrix)
{
    const float s = std::fabs(radius * 0.5f) + 0.25f;
    const float reach = s + s;
    const double length = 2 * std::ceil(static_cast<double>(reach) - 0.5) + 1;
    // A radius that is not a finite number gets the one-tap kernel instead of an undefined length.
    const int n = std::isfinite(length) && length >= 1 ? static_cast<int>(length) : 1;
    const int m = n / 2;
    float* kernel = new float[n];
    const double denominator = static_cast<double>(s * reach);

    for (int i = m + 1; i < n; ++i) {
        const float base = static_cast<float>(i - m) - 0.5f;
        float sum = 0;
        for (int j = 1; j <= 50; ++j) {
            const double x = base + 0.02 * j;
            if (x <= reach) {
                sum += static_cast<float>(std::exp(-x * x / denominator));
            }
        }
        kernel[i] = sum / 50;
    }
    for (int k = 0; k <= m; ++k) {
        kernel[k] = kernel[n - 1 - k];
    }
    float middle = 0;
    for (int j = 0; j <= 50; ++j) {
        const double x = 0.5 + 0.02 * j;
        middle += static_cast<float>(std::exp(-x * x / denominator));
    }
    kernel[m] = middle / 51;

    float total = 0;
    for (int i = 0; i < n; ++i) {
        total += kernel[i];
    }
    for (int i = 0; i < n; ++i) {
        kernel[i] /= total;
    }
    *matrix = kernel;
    return n;
}

float* xImage::gen_lookup_table(float* matrix, int length)
{
    float* table = new float[static_cast<size_t>(length) * 256];
    for (int t = 0; t < length; ++t) {
        for (int v = 0; v < 256; ++v) {
            table[t * 256 + v] = static_cast<float>(v) * matrix[t];
        }
    }
    return table;
}

namespace {

unsigned char RoundedByte(float value)
{
    // The clamps only matter for a kernel that is not a number; they keep the conversion defined.
    const float rounded = value + 0.5f;
    if (!(rounded >= 0.0f)) {
        return 0;
    }
    return rounded >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(rounded));
}

// A cut-off kernel renormalised over the pixels first..last that exist.
unsigned char EdgeValue(const float* matrix, int m, const unsigned char* source, int p, int first, int last,
                        int bytes, int b)
{
    float sum = 0;
    float scale = 0;
    for (int q = first; q <= last; ++q) {
        const float weight = matrix[q - p + m];
        sum += static_cast<float>(source[q * bytes + b]) * weight;
        scale += weight;
    }
    return RoundedByte(sum / scale);
}

}  // namespace

void xImage::blur_line(float* table, float* matrix, int length, unsigned char* source, unsigned char* target,
                       int len, int bytes)
{
    const int m = length / 2;
    if (length > len) {
        for (int p = 0; p < len; ++p) {
            for (int b = 0; b < bytes; ++b) {
                target[p * bytes + b] =
                    EdgeValue(matrix, m, source, p, std::max(p - m, 0), std::min(p + m, len - 1), bytes, b);
            }
        }
        return;
    }
    for (int p = 0; p < m; ++p) {
        for (int b = 0; b < bytes; ++b) {
            target[p * bytes + b] = EdgeValue(matrix, m, source, p, 0, p + m, bytes, b);
        }
    }
    for (int p = m; p < len - m; ++p) {
        const unsigned char* window = source + (p - m) * bytes;
        for (int b = 0; b < bytes; ++b) {
            float value = 0;
            for (int t = 0; t < length; ++t) {
                value += table[t * 256 + window[t * bytes + b]];
            }
            target[p * bytes + b] = RoundedByte(value);
        }
    }
    for (int p = len - m; p < len; ++p) {
        for (int b = 0; b < bytes; ++b) {
            target[p * bytes + b] = EdgeValue(matrix, m, source, p, p - m, len - 1, bytes, b);
        }
    }
}

bool xImage::GetCol(unsigned char* buffer, unsigned column)
{
    if (IsEmpty() || buffer == nullptr || GetBpp() < 8 || column >= GetWidth()) {
        return false;
    }
    const unsigned bytes = GetBpp() / 8;
    const unsigned height = GetHeight();
    for (unsigned y = 0; y < height; ++y) {
        memcpy(buffer + y * bytes, GetScanLine(static_cast<int>(y)) + column * bytes, bytes);
    }
    return true;
}

bool xImage::SetCol(unsigned char* buffer, unsigned column)
{
    if (IsEmpty() || buffer == nullptr || GetBpp() < 8 || column >= GetWidth()) {
        return false;
    }
    const unsigned bytes = GetBpp() / 8;
    const unsigned height = GetHeight();
    for (unsigned y = 0; y < height; ++y) {
        memcpy(GetScanLine(static_cast<int>(y)) + column * bytes, buffer + y * bytes, bytes);
    }
    return true;
}

bool xImage::GaussianBlur(float radius)
{
    const unsigned bpp = GetBpp();
    if (bpp != 8 && bpp != 24) {
        return false;
    }
    float* kernel = nullptr;
    const int length = gen_convolve_matrix(radius, &kernel);
    LOGD("After gen_convolve_matrix");
    float* table = gen_lookup_table(kernel, length);
    LOGD("After gen_lookup_table");

    xImage copy;
    CopyTo(&copy, true);
    const int width = static_cast<int>(GetWidth());
    const int height = static_cast<int>(GetHeight());
    const int bytes = static_cast<int>(bpp / 8);
    for (int y = 0; y < height; ++y) {
        blur_line(table, kernel, length, GetScanLine(y), copy.GetScanLine(y), width, bytes);
    }
    LOGD("After height blur_line");

    std::vector<unsigned char> column(static_cast<size_t>(height) * bytes);
    std::vector<unsigned char> blurred(column.size());
    for (int x = 0; x < width; ++x) {
        copy.GetCol(column.data(), static_cast<unsigned>(x));
        blur_line(table, kernel, length, column.data(), blurred.data(), height, bytes);
        SetCol(blurred.data(), static_cast<unsigned>(x));
    }
    LOGD("After GetWidth blur_line");

    delete[] kernel;
    delete[] table;
    LOGD("After free");
    return true;
}

bool xImage::UnsharpMask(float radius, float amount, int threshold)
{
    const unsigned bpp = GetBpp();
    if (bpp != 8 && bpp != 24) {
        return false;
    }
    xImage blurred;
    CopyTo(&blurred, true);
    LOGD("Before GaussianBlur");
    if (!blurred.GaussianBlur(radius)) {
        return false;
    }
    LOGD("After GaussianBlur");
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    if (width == 0 || height == 0) {
        return false;
    }
    const unsigned rowBytes = width * (bpp / 8);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = GetScanLine(static_cast<int>(y));
        const unsigned char* soft = blurred.GetScanLine(static_cast<int>(y));
        for (unsigned i = 0; i < rowBytes; ++i) {
            const int o = row[i];
            const int d = o - soft[i];
            if (std::abs(d) >= threshold) {
                const float v = static_cast<float>(d) * amount + static_cast<float>(o);
                // Clamp before the integer conversion so that no value can overflow it.
                row[i] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(v));
            }
        }
    }
    return true;
}
