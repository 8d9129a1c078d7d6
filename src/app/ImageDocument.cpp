/*
 * Turns an image file into packed RGB rows in stages, each of which can end the read with a
 * message in `problem`. The file's type and its header are checked first, and then the pixels are
 * decoded, brought to opaque 24-bit colour and scaled down if needed. A smart pointer owns the
 * bitmap and moves through the helpers, where an empty pointer means that a FreeImage step failed.
 * The members are written after the last check, so a failed Read leaves the earlier picture in
 * place.
 */
#include "ImageDocument.h"

#include <cstdint>
#include <memory>

#include "Image/ximage.h"

namespace {

// The decoded bitmap may take at most this much memory: 24 million pixels at
// 32 bits. A 16-bit picture of as many pixels is refused rather than decoded.
const uint64_t kMaxDecodedBytes = uint64_t{24} * 1024 * 1024 * 4;

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnloader>;

std::string FormatName(FREE_IMAGE_FORMAT format)
{
    return format == FIF_PNG ? "PNG" : "JPEG";
}

std::string Size(unsigned width, unsigned height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// The picture as 24-bit colour: transparency composited on white, any other
// pixel type (16 bits a channel, CMYK, palettes, grey) converted.
Bitmap To24BitColour(Bitmap bitmap)
{
    if (FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP) {
        // The new bitmap is made before reset frees the old one. If the conversion fails, the
        // pointer becomes empty and the later steps are skipped.
        bitmap.reset(FreeImage_ConvertToType(bitmap.get(), FIT_BITMAP));
    }
    if (bitmap && (FreeImage_GetBPP(bitmap.get()) == 32 || FreeImage_IsTransparent(bitmap.get()))) {
        RGBQUAD white = {255, 255, 255, 0};
        Bitmap opaque(FreeImage_Composite(bitmap.get(), FALSE, &white, nullptr));
        bitmap = std::move(opaque);
    }
    if (bitmap && FreeImage_GetBPP(bitmap.get()) != 24) {
        bitmap.reset(FreeImage_ConvertTo24Bits(bitmap.get()));
    }
    return bitmap;
}

// The picture within the longest side the pipeline takes.
Bitmap WithinPageSide(Bitmap bitmap)
{
    const unsigned width = FreeImage_GetWidth(bitmap.get());
    const unsigned height = FreeImage_GetHeight(bitmap.get());
    const unsigned longest = width > height ? width : height;
    if (longest <= ImageDocument::kMaxPageSide) {
        return bitmap;
    }
    // One scale serves both sides, which keeps the proportions: 6000 x 3000 gives 0.8 and so 4800
    // x 2400. Results are cut to whole pixels, and a very thin side that would fall to 0 is kept
    // at 1.
    const double scale = static_cast<double>(ImageDocument::kMaxPageSide) / longest;
    const int newWidth = static_cast<int>(width * scale) > 0 ? static_cast<int>(width * scale) : 1;
    const int newHeight = static_cast<int>(height * scale) > 0 ? static_cast<int>(height * scale) : 1;
    return Bitmap(FreeImage_Rescale(bitmap.get(), newWidth, newHeight, FILTER_BOX));
}

}  // namespace

bool ImageDocument::Read(const std::string& path, FREE_IMAGE_FORMAT format, std::string* problem)
{
    // Declared before the bitmaps so that it is destroyed after them; they are unloaded while
    // FreeImage still runs.
    const xImage keepFreeImageRunning;
    const std::string name = FormatName(format);
    // The type comes from the file's leading bytes, not from its extension.
    if (FreeImage_GetFileType(path.c_str(), 0) != format) {
        *problem = "The document is not a " + name + " image";
        return false;
    }
    Bitmap header(FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS));
    if (!header) {
        *problem = "The " + name + " image cannot be read";
        return false;
    }
    const unsigned width = FreeImage_GetWidth(header.get());
    const unsigned height = FreeImage_GetHeight(header.get());
    // Counted in 64 bits from the header's own depth. 4000 x 4000 pixels at 64 bits need
    // 128,000,000 bytes, above the limit of 100,663,296.
    const uint64_t bytes = uint64_t{width} * height * FreeImage_GetBPP(header.get()) / 8;
    header.reset();
    if (width == 0 || height == 0 || width > xImage::MAX_DATA_SIDE || height > xImage::MAX_DATA_SIDE ||
        uint64_t{width} * height > xImage::MAX_DATA_PIXELS || bytes > kMaxDecodedBytes) {
        *problem = "The image is " + Size(width, height) + " pixels; a card takes at most " +
                   Size(xImage::MAX_DATA_SIDE, xImage::MAX_DATA_SIDE) + " and " +
                   std::to_string(xImage::MAX_DATA_PIXELS / (1024 * 1024)) + " million pixels";
        return false;
    }
    // A JPEG is turned as its Exif orientation says, which can swap width and height. The final
    // size is therefore read from the finished bitmap, not from the header.
    const int flags = format == FIF_JPEG ? JPEG_EXIFROTATE : 0;
    Bitmap bitmap(FreeImage_Load(format, path.c_str(), flags));
    if (!bitmap) {
        *problem = "The " + name + " image is damaged";
        return false;
    }
    // Colour comes before size, so scaling works on opaque 24-bit pixels and the copy below can
    // count on three bytes a pixel.
    bitmap = To24BitColour(std::move(bitmap));
    if (bitmap) {
        bitmap = WithinPageSide(std::move(bitmap));
    }
    if (!bitmap) {
        *problem = "The " + name + " image's pixels cannot be converted to colour";
        return false;
    }
    m_width = FreeImage_GetWidth(bitmap.get());
    m_height = FreeImage_GetHeight(bitmap.get());
    m_rgb.resize(size_t{m_width} * m_height * 3);
    // FreeImage keeps the bottom row first and each pixel as blue, green, red.
    for (unsigned y = 0; y < m_height; ++y) {
        // FreeImage pads its rows to a multiple of four bytes while the target rows are packed: at
        // a width of 5 they take 16 and 15 bytes. The source row is therefore asked for by number,
        // the last one for y = 0.
        const unsigned char* source = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(m_height - 1 - y));
        unsigned char* target = m_rgb.data() + size_t{y} * m_width * 3;
        for (unsigned x = 0; x < m_width; ++x) {
            target[3 * x] = source[3 * x + FI_RGBA_RED];
            target[3 * x + 1] = source[3 * x + FI_RGBA_GREEN];
            target[3 * x + 2] = source[3 * x + FI_RGBA_BLUE];
        }
    }
    return true;
}
