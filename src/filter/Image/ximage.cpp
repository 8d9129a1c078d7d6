// xImage: bitmap life, pixel access, geometry and the FreeImage and Little CMS
// conversions. The class is spread over one file per section of ximage.h
// (ximage*.cpp).
#include "Image/ximage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <utility>

#include <lcms2.h>

#include "Image/PixelRows.h"
#include "Image/PreparedFiles.h"
#include "Log/Logger.h"

namespace {
// FreeImage runs while any image lives; images are made and dropped by the
// jobs of several printers at once, so the count is taken under a lock.
std::mutex g_liveImagesLock;
}  // namespace

// Counts xImage objects, not bitmaps: both constructors add one even when the image stays empty.
// The functions here touch it only while holding g_liveImagesLock.
int xImage::s_objCount = 0;

// The lock also covers the initialisation. Otherwise a second thread could see a count above 0 and
// use FreeImage before it is ready.
void xImage::CountNewImage()
{
    std::lock_guard<std::mutex> hold(g_liveImagesLock);
    if (s_objCount < 1) {
        FreeImage_Initialise(FALSE);
    }
    ++s_objCount;
}

// Call this only after the object's bitmap has been unloaded, since the last call shuts FreeImage
// down. Shutdown happens under the same lock, so a new image cannot start the library halfway
// through it.
void xImage::CountDroppedImage()
{
    std::lock_guard<std::mutex> hold(g_liveImagesLock);
    --s_objCount;
    if (s_objCount <= 0) {
        FreeImage_DeInitialise();
    }
}

// The value is a snapshot: other threads may create or drop images as soon as the lock is
// released.
int xImage::LiveCount()
{
    std::lock_guard<std::mutex> hold(g_liveImagesLock);
    return s_objCount;
}

xImage::xImage()
{
    CountNewImage();
}

namespace {
// One set of masks serves both the raw-bits constructor and CreateForRawRows, so bitmaps made
// either way describe their channels alike. Change them together.
constexpr unsigned RAW_RED_MASK = 0xFF0000;
constexpr unsigned RAW_GREEN_MASK = 0x00FF00;
constexpr unsigned RAW_BLUE_MASK = 0x0000FF;
}  // namespace

xImage::xImage(unsigned char* bits, unsigned pitch, unsigned width, unsigned height, unsigned bpp)
{
    CountNewImage();
    if (bits != nullptr) {
        m_pBitmap = FreeImage_ConvertFromRawBits(bits, static_cast<int>(width), static_cast<int>(height),
                                                 static_cast<int>(pitch), bpp, RAW_RED_MASK, RAW_GREEN_MASK,
                                                 RAW_BLUE_MASK, FALSE);
    }
}

// Allocates a bitmap with the raw-bits masks but takes no pixels; the caller fills the rows
// afterwards. If the allocation fails, the old bitmap stays and the result is false.
bool xImage::CreateForRawRows(unsigned width, unsigned height, unsigned bpp)
{
    return Replace(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp),
                                      RAW_RED_MASK, RAW_GREEN_MASK, RAW_BLUE_MASK));
}

xImage::~xImage()
{
    // This order matters: the bitmap must be freed while FreeImage is still running, and the next
    // call may shut it down.
    Destory();
    CountDroppedImage();
}

// Every operation here that yields a new bitmap ends in this function. It takes ownership of
// newBitmap, and on null it returns false with the current bitmap intact, so a failed conversion
// does not lose the image.
bool xImage::Replace(FIBITMAP* newBitmap)
{
    if (newBitmap == nullptr) {
        return false;
    }
    // The old bitmap is freed only when it is a different one; storing the same pointer again must
    // not leave it dangling.
    if (m_pBitmap != nullptr && m_pBitmap != newBitmap) {
        FreeImage_Unload(m_pBitmap);
    }
    m_pBitmap = newBitmap;
    return true;
}

bool xImage::Create(unsigned width, unsigned height, unsigned bpp)
{
    return Replace(
        FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp), 0, 0, 0));
}

// Resetting the pointer makes the image empty for the getters and lets the destructor call this
// again without a double free.
void xImage::Destory()
{
    if (m_pBitmap != nullptr) {
        FreeImage_Unload(m_pBitmap);
        m_pBitmap = nullptr;
    }
}

bool xImage::Load(const char* path, FREE_IMAGE_FORMAT format, int flags)
{
    // The size check comes before the real load, so an oversized file is refused before memory for
    // its pixels is requested. In each failing case the current bitmap is kept.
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
    // FreeImage returns an ordinary bitmap handle even without pixels, so it needs unloading as
    // well. The sizes are read first, as the handle is gone afterwards.
    FIBITMAP* header = FreeImage_Load(format, path, FIF_LOAD_NOPIXELS);
    if (header == nullptr) {
        return true;  // not readable at all: the load itself fails
    }
    const unsigned width = FreeImage_GetWidth(header);
    const unsigned height = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    // The area is limited as well as each side, and it is computed in 64 bits: in 32 bits 65536 x
    // 65536 would wrap to 0 and pass.
    if (width <= MAX_DATA_SIDE && height <= MAX_DATA_SIDE && uint64_t{width} * height <= MAX_DATA_PIXELS) {
        return true;
    }
    LOGD("Refused %s: %ux%u pixels is no card size", path, width, height);
    return false;
}

// With a mask other than -1 the file is created under that umask. For example, octal 022 takes
// write permission for group and others away from the new file.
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
    // The umask is shared by the whole process, so the earlier value is put back even when the
    // save failed.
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

// This is the size of the whole buffer with row padding, so it can exceed width * height * bytes
// per pixel.
unsigned xImage::GetDataSize() const
{
    return GetPitch() * GetHeight();
}

FREE_IMAGE_COLOR_TYPE xImage::GetColorType() const
{
    return FreeImage_GetColorType(m_pBitmap);
}

// Rows are padded to a multiple of 4 bytes. A row of 33 pixels at 1 bit gives (33 + 31) / 32 = 2
// words, so 8 bytes.
unsigned xImage::BytePerLine(unsigned width, unsigned bpp)
{
    return ((width * bpp + 31) / 32) * 4;
}

// ---------------------------------------------------------------------------
// Geometry and FreeImage delegation

bool xImage::CenFormat(int width, int height)
{
    const unsigned bpp = GetBpp();
    // An empty image reports 0 bits per pixel and is refused here too, so the code below can rely
    // on a bitmap. The depths allowed are whole bytes, which the byte offsets need.
    if ((bpp != 8 && bpp != 24) || width <= 0 || height <= 0) {
        return false;
    }
    FIBITMAP* canvas = FreeImage_Allocate(width, height, static_cast<int>(bpp), 0, 0, 0);
    if (canvas == nullptr) {
        return false;
    }
    const unsigned canvasPitch = FreeImage_GetPitch(canvas);
    // Sets every byte to 0xFF, row padding included; whatever the old image does not cover keeps
    // this value.
    memset(FreeImage_GetBits(canvas), 0xFF, static_cast<size_t>(canvasPitch) * static_cast<unsigned>(height));

    const int oldWidth = static_cast<int>(GetWidth());
    const int oldHeight = static_cast<int>(GetHeight());
    const size_t bytes = bpp / 8;
    // The s offsets crop the old image and the t offsets place it on the canvas; on each axis at
    // most one of the two is non-zero. Going from 100 to 60 columns gives sx = 20 and tx = 0.
    // Going from 60 to 101 gives sx = 0 and tx = 20, with the odd column left over on the right.
    const int sx = std::max(oldWidth - width, 0) / 2;
    const int sy = std::max(oldHeight - height, 0) / 2;
    const int tx = std::max(width - oldWidth, 0) / 2;
    const int ty = std::max(height - oldHeight, 0) / 2;
    const size_t runBytes = static_cast<size_t>(std::min(width, oldWidth)) * bytes;
    // Stops at whichever image runs out of rows first. The axes are independent, so width may be
    // cropped while height is padded.
    for (int k = 0; ty + k < height && sy + k < oldHeight; ++k) {
        memcpy(FreeImage_GetScanLine(canvas, ty + k) + tx * bytes, GetScanLine(sy + k) + sx * bytes, runBytes);
    }
    // The old bitmap is freed only now, after its rows have been copied.
    return Replace(canvas);
}

bool xImage::Rotate(double angle)
{
    if (IsEmpty()) {
        return false;
    }
    // FreeImage returns a rotated copy and leaves the source alone, so the result goes through
    // Replace; the flip below works in place and does not.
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
    // An image that already has the right size skips the filter, so its pixels stay exactly as
    // they are.
    if (GetWidth() == width && GetHeight() == height) {
        return true;
    }
    return Replace(FreeImage_Rescale(m_pBitmap, static_cast<int>(width), static_cast<int>(height), filter));
}

// There is no early return for 8-bit images as there is for 24-bit ones in To24Bits; the
// conversion runs whatever the depth.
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

// FreeImage takes the percentage in the range -100 to 100, where 0 means no change, and alters the
// pixels in place.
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
    // GetBpp is 0 for an empty image, so this test also covers a missing bitmap.
    if (GetBpp() < 24) {
        return false;
    }
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    LOGD("ConvertRgbAndBgr height: %d, width: %d", height, width);
    // Goes row by row because rows may end in padding; treating the buffer as one run would shift
    // the pixel boundaries after the first row.
    for (unsigned y = 0; y < height; ++y) {
        pixelrows::SwapRedBlue(GetScanLine(static_cast<int>(y)), width);
    }
    return true;
}

// Gives the target a new bitmap of the same size and depth, and the pixels only on request. Just
// the pixel buffer is copied, not the palette; KeptBitmap clones the whole bitmap instead.
bool xImage::CopyTo(xImage* target, bool copyPixels)
{
    if (target == nullptr) {
        return false;
    }
    target->Create(GetWidth(), GetHeight(), GetBpp());
    // Equal sizes keep the copy inside the target's buffer, even when Create failed and the target
    // still holds an earlier bitmap.
    if (copyPixels && !IsEmpty() && target->GetDataSize() == GetDataSize()) {
        memcpy(target->GetBits(), GetBits(), GetDataSize());
    }
    return true;
}

namespace {

// Little CMS handles are plain void pointers, which unique_ptr cannot delete by itself; this gives
// it the matching release call.
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// Builds the profile-to-profile transform; logs and returns null on failure.
TransformHandle CreateTransform(const char* inputProfile, const char* outputProfile)
{
    cmsHPROFILE input = cmsOpenProfileFromFile(inputProfile, "r");
    if (input == nullptr) {
        LOGE("OpenProfileFromFile %s failed", inputProfile);
        return nullptr;
    }
    cmsHPROFILE output = cmsOpenProfileFromFile(outputProfile, "r");
    if (output == nullptr) {
        LOGE("OpenProfileFromFile %s failed", outputProfile);
        // The input profile is already open at this point, so this exit has to close it.
        cmsCloseProfile(input);
        return nullptr;
    }
    // FreeImage keeps 24-bit pixels in blue, green, red order on little-endian machines, hence the
    // BGR layout. Using it on both sides is what lets ColorTransform write over its own input.
    TransformHandle transform(cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
    // A finished transform no longer needs its profiles, so both are closed at once, whether or
    // not it was created.
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    if (!transform) {
        LOGE("cmsCreateTransform failed");
    }
    return transform;
}

// Every side of a job uses the same pair of profiles, and building the
// transform costs milliseconds: it is built once per pair and kept for the
// process while both files stay the same. A pair that failed is tried again
// (and logged again) next time.
std::shared_ptr<const TransformHandle> SharedTransform(const char* inputProfile, const char* outputProfile)
{
    // One cache serves all images and threads; PreparedFiles does its own locking.
    static PreparedFiles<TransformHandle> transforms;
    // The paths form the key in this order, so the same two profiles swapped are a separate entry.
    // Both must be non-null, as they become strings; ColorTransform checks that.
    return transforms.Get(std::vector<std::string>{inputProfile, outputProfile}, "",
                          [&]() -> std::shared_ptr<const TransformHandle> {
                              // Capturing by reference is fine because Get calls the lambda before
                              // it returns. It runs while Get holds its lock, so it must not use
                              // this cache itself.
                              TransformHandle made = CreateTransform(inputProfile, outputProfile);
                              return made ? std::make_shared<const TransformHandle>(std::move(made)) : nullptr;
                          });
}

}  // namespace

// Converts the pixels in place through a cached transform. A wrong depth, a null path or a
// transform that cannot be built returns false before any pixel changes.
bool xImage::ColorTransform(const char* inputProfile, const char* outputProfile)
{
    if (IsEmpty() || inputProfile == nullptr || outputProfile == nullptr || GetBpp() != 24) {
        return false;
    }
    // Keep this shared pointer until the last row is done: another thread may replace or clear the
    // cache entry meanwhile, and this reference keeps the transform alive.
    const std::shared_ptr<const TransformHandle> shared = SharedTransform(inputProfile, outputProfile);
    if (shared == nullptr) {
        return false;
    }
    cmsHTRANSFORM transform = shared->get();
    // Same pixel layout in and out: each row is transformed in place. The
    // padding at the end of a row is cleared, as a transformed page has none.
    const unsigned width = GetWidth();
    // Ten pixels take 30 bytes in a row with a pitch of 32, so the fill below clears the last 2.
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const unsigned pitch = GetPitch();
    const unsigned height = GetHeight();
    unsigned char* bits = GetBits();
    for (unsigned r = 0; r < height; ++r) {
        unsigned char* row = bits + static_cast<size_t>(r) * pitch;
        // The count is in pixels, not bytes. One call per row keeps the padding from being read as
        // colour.
        cmsDoTransform(transform, row, row, width);
        std::fill(row + rowBytes, row + pitch, 0);
    }
    return true;
}
