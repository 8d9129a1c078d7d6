/*
 * Turns a PNG or JPEG held in memory into one page of packed RGB pixels. Open does all the work:
 * it decodes into a Decoded, then passes a FreeImage bitmap through compositing on white, Exif
 * orientation and scaling down, and copies the result to m_rgb. The declared size is checked
 * before pixel memory is allocated. Size then reports the stored dimensions, and Render moves the
 * pixels out, so each Open serves one Render. Both decoding libraries report errors by long jumps,
 * which is why the functions that call setjmp hold no objects with destructors.
 */
#include "documents/PicturePages.h"

#include <FreeImage.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "Image/ximage.h"

namespace {

// The decoded picture may take at most this much memory: 24 million pixels at
// 32 bits. A 16-bit picture of as many pixels is refused rather than decoded.
const uint64_t kMaxDecodedBytes = uint64_t{24} * 1024 * 1024 * 4;

// What a decoder hands on: 8-bit RGB or RGBA rows, top row first.
struct Decoded {
    unsigned width = 0;
    unsigned height = 0;
    // Channels of the finished pixels, 3 or 4. It stays 3 for a CMYK JPEG, whose rows take four
    // bytes a pixel until CmykToRgb has packed them.
    unsigned channels = 3;
    // Only the JPEG decoder sets this; a PNG keeps 1, which means no turning.
    unsigned orientation = 1;  // Exif orientation, 1 to 8
    // Rows are packed with no padding: width times channels bytes each.
    std::vector<unsigned char> pixels;
};

std::string Size(unsigned width, unsigned height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// False with `problem` set when the header declares a picture larger than a
// card job takes; `bytesPerPixel` is what the decoder would hold a pixel.
bool CheckSize(unsigned width, unsigned height, unsigned bytesPerPixel, std::string* problem)
{
    // Widened before multiplying: 65536 x 65536 would be 0 in 32 bits and pass as small. The
    // memory limit bites sooner for deep pictures: at 6 bytes a pixel (16-bit RGB) it allows
    // 16,777,216 pixels.
    const uint64_t pixels = uint64_t{width} * height;
    if (width == 0 || height == 0 || width > xImage::MAX_DATA_SIDE || height > xImage::MAX_DATA_SIDE ||
        pixels > xImage::MAX_DATA_PIXELS || pixels * bytesPerPixel > kMaxDecodedBytes) {
        *problem = "The image is " + Size(width, height) + " pixels; a card takes at most " +
                   Size(xImage::MAX_DATA_SIDE, xImage::MAX_DATA_SIDE) + " and " +
                   std::to_string(xImage::MAX_DATA_PIXELS / (1024 * 1024)) + " million pixels";
        return false;
    }
    return true;
}

// ---- PNG ----

struct MemoryInput {
    const unsigned char* data;
    size_t size;
    // Offset of the next unread byte; it does not pass size.
    size_t at;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t length)
{
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    // Compared by subtraction, which cannot wrap because at stays within size; at + length could.
    // png_error does not return, so the copy below runs only when all the bytes are there.
    if (length > input->size - input->at) {
        png_error(png, "cut off");
    }
    memcpy(out, input->data + input->at, length);
    input->at += length;
}

void PngFails(png_structp png, png_const_charp)
{
    // An error handler must not return to libpng. The jump lands in the setjmp of whichever
    // function is calling libpng at the time.
    png_longjmp(png, 1);
}

void PngWarns(png_structp, png_const_charp) {}

// libpng's state; its error handler jumps back into the functions that hold
// only plain data, so that no destructor is skipped.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryInput input = {nullptr, 0, 0};
    // Also runs when creation failed halfway: libpng accepts a null png, and a null info is passed
    // on as no info at all.
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Reads the header and asks for 8-bit RGB, or RGBA where the picture has
// transparency; false when the header cannot be read.
bool ReadPngHeader(PngReader* reader, unsigned* width, unsigned* height, unsigned* sourceBytes, unsigned* channels)
{
    png_structp png = reader->png;
    png_infop info = reader->info;
    // Errors from the libpng calls below come back here. ReadPngRows sets its own jump point,
    // because this one is dead once the function has returned.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    // Transparency comes either as an alpha channel or as a tRNS chunk, which marks palette
    // entries or one colour. A 16-bit RGB picture with tRNS thus counts 4 channels and 8 source
    // bytes a pixel.
    const bool transparent = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    *channels = transparent ? 4 : 3;
    *sourceBytes = *channels * (depth == 16 ? 2 : 1);
    // From here on, each source layout is brought to 8-bit samples: palettes become RGB, small
    // grey depths are widened, tRNS becomes alpha and grey is tripled.
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    // The high byte of each sample, as the server always took it.
    png_set_strip_16(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    // Has to come before the update below; png_read_image then puts the passes of an interlaced
    // picture together into whole rows.
    png_set_interlace_handling(png);
    // Makes libpng's channel count and row length describe the converted rows instead of those in
    // the file.
    png_read_update_info(png, info);
    // The caller sizes its buffer from width and channels while libpng writes its own row length,
    // so a mismatch would overrun the rows and is refused here.
    return png_get_channels(png, info) == *channels && png_get_rowbytes(png, info) == size_t{*width} * *channels;
}

bool ReadPngRows(PngReader* reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    png_read_image(reader->png, rows);
    return true;
}

bool DecodePng(const std::vector<char>& bytes, Decoded* picture, std::string* problem)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The length is tested first, so that the comparison does not read past a document shorter
    // than the 8-byte signature.
    if (bytes.size() < 8 || png_sig_cmp(data, 0, 8) != 0) {
        *problem = "The document is not a PNG image";
        return false;
    }
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFails, PngWarns);
    reader.info = reader.png != nullptr ? png_create_info_struct(reader.png) : nullptr;
    if (reader.info == nullptr) {
        *problem = "The PNG image cannot be read";
        return false;
    }
    // Kept inside the reader because libpng holds a pointer to it, which must stay valid through
    // both the header and the rows.
    reader.input = {data, bytes.size(), 0};
    png_set_read_fn(reader.png, &reader.input, ReadPngBytes);
    unsigned sourceBytes = 0;
    if (!ReadPngHeader(&reader, &picture->width, &picture->height, &sourceBytes, &picture->channels)) {
        *problem = "The PNG image cannot be read";
        return false;
    }
    // Must stand before the resize below: width and height are still just what the header claims,
    // and a tiny file can claim a huge picture.
    if (!CheckSize(picture->width, picture->height, sourceBytes, problem)) {
        return false;
    }
    const size_t stride = size_t{picture->width} * picture->channels;
    picture->pixels.resize(stride * picture->height);
    // The row table lives here and not in ReadPngRows, where a jump out of libpng would skip its
    // destructor.
    std::vector<png_bytep> rows(picture->height);
    for (unsigned y = 0; y < picture->height; ++y) {
        rows[y] = picture->pixels.data() + y * stride;
    }
    if (!ReadPngRows(&reader, rows.data())) {
        *problem = "The PNG image is damaged";
        return false;
    }
    return true;
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: libjpeg knows only this part, and JpegFails casts its address
    // back to the whole JpegError to find the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegFails(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings (a picture cut off is filled with grey) are not errors.
void JpegTellsNothing(j_common_ptr) {}

struct JpegReader {
    jpeg_decompress_struct info;
    JpegError error;
    // Set once libjpeg has initialised info; before that, destroying it would work on
    // indeterminate fields.
    bool created = false;
    ~JpegReader()
    {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

bool ReadJpegHeader(JpegReader* reader, const unsigned char* data, size_t size)
{
    if (setjmp(reader->error.jump)) {
        return false;
    }
    jpeg_create_decompress(&reader->info);
    reader->created = true;
    jpeg_mem_src(&reader->info, data, static_cast<unsigned long>(size));
    // Asks for APP1 segments, where Exif is stored, to be kept. This must precede reading the
    // header, or the marker list would be empty and the orientation lost.
    jpeg_save_markers(&reader->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&reader->info, TRUE);
    return true;
}

// Reads RGB rows, or CMYK ones for a CMYK picture (4 bytes a pixel).
bool ReadJpegRows(JpegReader* reader, unsigned char* pixels, size_t stride)
{
    jpeg_decompress_struct* info = &reader->info;
    if (setjmp(reader->error.jump)) {
        return false;
    }
    jpeg_start_decompress(info);
    // The buffer was sized from the header's width and the expected components. Should libjpeg
    // plan another row length, its rows would not fit, so nothing is read.
    if (info->output_components * size_t{info->output_width} != stride) {
        return false;
    }
    // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and picks the
    // target row.
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = pixels + size_t{info->output_scanline} * stride;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

// The orientation tag of the first Exif block's main directory; 1 when none.
unsigned ExifOrientation(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        // 14 bytes are the 6-byte Exif signature and the 8-byte TIFF header, so the header reads
        // below stay inside the block. Other uses of APP1, such as XMP, are passed over.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14 || memcmp(marker->data, "Exif\0\0", 6) != 0) {
            continue;
        }
        // Offsets inside Exif count from the TIFF header, not from the start of the marker.
        const unsigned char* tiff = marker->data + 6;
        const size_t size = marker->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) {
            return 1;
        }
        auto u16 = [&](size_t at) -> unsigned {
            return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
        };
        // A 32-bit offset put together from two 16-bit reads. Little-endian 08 00 00 00 gives 8
        // and 0, big-endian 00 00 00 08 gives 0 and 8; the shifts make both 8.
        const size_t directory = size_t{u16(4)} << (little ? 0 : 16) | size_t{u16(6)} << (little ? 16 : 0);
        // 42 is the fixed number of a TIFF header. The directory must leave room for its 2-byte
        // entry count; size is at least 8, so the subtraction cannot wrap.
        if (u16(2) != 42 || directory > size - 2) {
            return 1;
        }
        const unsigned entries = u16(directory);
        // The count comes from the file, so each 12-byte entry must also end within the block:
        // with the directory at 8, the first entry needs 22 bytes.
        for (unsigned i = 0; i < entries && directory + 2 + 12 * (i + 1) <= size; ++i) {
            const size_t entry = directory + 2 + 12 * i;
            // Tag 0x0112 is the orientation and type 3 a 16-bit number, whose value sits in the
            // entry itself at offset 8. Values outside 1 to 8 count as unturned.
            if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
                const unsigned orientation = u16(entry + 8);
                return orientation >= 1 && orientation <= 8 ? orientation : 1;
            }
        }
        return 1;
    }
    return 1;
}

// An Adobe CMYK picture keeps its inks inverted: each colour is its ink
// times black.
void CmykToRgb(Decoded* picture)
{
    const size_t pixels = size_t{picture->width} * picture->height;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char* cmyk = picture->pixels.data() + 4 * i;
        unsigned char* rgb = picture->pixels.data() + 3 * i;
        // The conversion runs in place. Writing at 3 * i never gets ahead of reading at 4 * i, but
        // the two overlap in the first pixels, so all three colours are computed before one is
        // stored. An ink of 200 with black 128 gives 200 * 128 / 255 = 100.
        const unsigned black = cmyk[3];
        const unsigned char red = static_cast<unsigned char>(cmyk[0] * black / 255);
        const unsigned char green = static_cast<unsigned char>(cmyk[1] * black / 255);
        const unsigned char blue = static_cast<unsigned char>(cmyk[2] * black / 255);
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
    }
    picture->pixels.resize(pixels * 3);
}

bool DecodeJpeg(const std::vector<char>& bytes, Decoded* picture, std::string* problem)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        *problem = "The document is not a JPEG image";
        return false;
    }
    JpegReader reader;
    // jpeg_std_error fills in the whole manager, so the two handlers are replaced after it. All of
    // this precedes creating the decompressor, which can already report an error.
    reader.info.err = jpeg_std_error(&reader.error.manager);
    reader.error.manager.error_exit = JpegFails;
    reader.error.manager.output_message = JpegTellsNothing;
    if (!ReadJpegHeader(&reader, data, bytes.size())) {
        *problem = "The JPEG image cannot be read";
        return false;
    }
    jpeg_decompress_struct& info = reader.info;
    // libjpeg converts YCCK to CMYK but neither of them to RGB, so such pictures are read with
    // four components and converted afterwards.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Output settings take effect only between reading the header and starting to decompress.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The fast integer transform and plain upsampling: the pictures print as
    // the server has always decoded them (the difference is below what a card
    // shows).
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    const unsigned components = cmyk ? 4 : 3;
    picture->width = info.image_width;
    picture->height = info.image_height;
    picture->orientation = ExifOrientation(info);
    if (!CheckSize(picture->width, picture->height, components, problem)) {
        return false;
    }
    picture->pixels.resize(size_t{picture->width} * picture->height * components);
    if (!ReadJpegRows(&reader, picture->pixels.data(), size_t{picture->width} * components)) {
        *problem = "The JPEG image is damaged";
        return false;
    }
    if (cmyk) {
        CmykToRgb(picture);
    }
    return true;
}

// ---- The decoded pixels made a page ----

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnloader>;

// The pixels as a FreeImage bitmap (bottom row first, blue, green, red).
Bitmap ToBitmap(const Decoded& picture)
{
    const unsigned channels = picture.channels;
    Bitmap bitmap(FreeImage_Allocate(static_cast<int>(picture.width), static_cast<int>(picture.height),
                                     static_cast<int>(8 * channels)));
    if (!bitmap) {
        return bitmap;
    }
    for (unsigned y = 0; y < picture.height; ++y) {
        const unsigned char* source = picture.pixels.data() + size_t{y} * picture.width * channels;
        unsigned char* target = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(picture.height - 1 - y));
        for (unsigned x = 0; x < picture.width; ++x, source += channels, target += channels) {
            target[FI_RGBA_RED] = source[0];
            target[FI_RGBA_GREEN] = source[1];
            target[FI_RGBA_BLUE] = source[2];
            if (channels == 4) {
                target[FI_RGBA_ALPHA] = source[3];
            }
        }
    }
    return bitmap;
}

// Transparency composited on white.
Bitmap OnWhite(Bitmap bitmap)
{
    if (FreeImage_GetBPP(bitmap.get()) != 32) {
        return bitmap;
    }
    RGBQUAD white = {255, 255, 255, 0};
    // The result is a new 24-bit bitmap, and the 32-bit one is freed when the parameter goes out
    // of scope. Later steps therefore see three bytes a pixel.
    return Bitmap(FreeImage_Composite(bitmap.get(), FALSE, &white, nullptr));
}

Bitmap Rotated(Bitmap bitmap, double degrees)
{
    // Gives a new bitmap, or null on failure, and frees the one handed in. Positive degrees turn
    // anticlockwise.
    return Bitmap(FreeImage_Rotate(bitmap.get(), degrees));
}

// The picture turned and mirrored as its Exif orientation says.
Bitmap Oriented(Bitmap bitmap, unsigned orientation)
{
    switch (orientation) {
    case 2:
        FreeImage_FlipHorizontal(bitmap.get());
        return bitmap;
    case 3:
        return Rotated(std::move(bitmap), 180);
    case 4:
        FreeImage_FlipVertical(bitmap.get());
        return bitmap;
    case 5:
        // Orientations 5 and 7 are mirrored as well as turned: they break out to the vertical flip
        // below. For 5, the quarter turn anticlockwise followed by the flip swaps rows and
        // columns.
        bitmap = Rotated(std::move(bitmap), 90);
        break;
    case 6:
        return Rotated(std::move(bitmap), -90);
    case 7:
        bitmap = Rotated(std::move(bitmap), -90);
        break;
    case 8:
        return Rotated(std::move(bitmap), 90);
    default:
        return bitmap;
    }
    // The turn may have failed and left null, which is passed on for Open to report.
    if (bitmap) {
        FreeImage_FlipVertical(bitmap.get());
    }
    return bitmap;
}

// The picture within the longest side the pipeline takes.
Bitmap WithinPageSide(Bitmap bitmap)
{
    const unsigned width = FreeImage_GetWidth(bitmap.get());
    const unsigned height = FreeImage_GetHeight(bitmap.get());
    const unsigned longest = width > height ? width : height;
    if (longest <= PicturePages::kMaxPageSide) {
        return bitmap;
    }
    const double scale = static_cast<double>(PicturePages::kMaxPageSide) / longest;
    // At least one pixel is kept on each side. If the limit were 1000, a 4000 x 2 picture would
    // scale by 0.25 to 1000 x 0, and the 0 becomes 1.
    const int newWidth = static_cast<int>(width * scale) > 0 ? static_cast<int>(width * scale) : 1;
    const int newHeight = static_cast<int>(height * scale) > 0 ? static_cast<int>(height * scale) : 1;
    return Bitmap(FreeImage_Rescale(bitmap.get(), newWidth, newHeight, FILTER_BOX));
}

// Tests make the decoder crash or hang on a picture of theirs: with
// CORVALE_TEST_DECODER_FAULT set (never in production), a picture holding the
// text "decoder-fault:crash" stops the child on SIGSEGV, one holding
// "decoder-fault:hang" spins until a limit ends it.
void FaultWhenTestsAsk(const std::vector<char>& bytes)
{
    const char* asked = getenv("CORVALE_TEST_DECODER_FAULT");
    if (asked == nullptr || *asked == '\0') {
        return;
    }
    const std::string text(bytes.begin(), bytes.end());
    if (text.find("decoder-fault:crash") != std::string::npos) {
        raise(SIGSEGV);
    }
    if (text.find("decoder-fault:hang") != std::string::npos) {
        // volatile keeps the compiler from dropping a loop that has no other effect.
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
    }
}

}  // namespace

bool PicturePages::Open(const std::vector<char>& bytes, std::string* problem)
{
    FaultWhenTestsAsk(bytes);
    // Declared ahead of the bitmaps, so it is destroyed after them: locals go in reverse order.
    const xImage keepFreeImageRunning;
    Decoded picture;
    if (!(m_kind == Kind::Png ? DecodePng(bytes, &picture, problem) : DecodeJpeg(bytes, &picture, problem))) {
        return false;
    }
    const std::string name = m_kind == Kind::Png ? "PNG" : "JPEG";
    Bitmap bitmap = ToBitmap(picture);
    // Gives the memory back before the next steps make further copies of the picture; clear()
    // would keep the capacity.
    picture.pixels = std::vector<unsigned char>();
    // Each step runs only on a bitmap that exists, so a failure anywhere falls through as null to
    // the one check below.
    bitmap = bitmap ? OnWhite(std::move(bitmap)) : nullptr;
    bitmap = bitmap ? Oriented(std::move(bitmap), picture.orientation) : nullptr;
    bitmap = bitmap ? WithinPageSide(std::move(bitmap)) : nullptr;
    if (!bitmap) {
        *problem = "The " + name + " image's pixels cannot be converted to colour";
        return false;
    }
    // Taken from the bitmap and not from the decoder, since orientations 5 to 8 swap the sides and
    // scaling may shrink them.
    m_width = FreeImage_GetWidth(bitmap.get());
    m_height = FreeImage_GetHeight(bitmap.get());
    m_rgb.resize(size_t{m_width} * m_height * 3);
    for (unsigned y = 0; y < m_height; ++y) {
        // Undoes FreeImage's layout: the rows are turned back to top first and the colours put in
        // RGB order, without the row padding.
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

// One pixel counts as one point, so the size is that of the oriented and scaled picture.
bool PicturePages::Size(unsigned, double* width, double* height, std::string*)
{
    *width = m_width;
    *height = m_height;
    return true;
}

// Index and scale are ignored: the page comes at the size Open left it, and the caller must take
// the dimensions from width and height.
bool PicturePages::Render(unsigned, double, unsigned* width, unsigned* height, std::vector<unsigned char>* rgb,
                          std::string*)
{
    // The only page, rendered once: its pixels are handed over, not copied.
    *width = m_width;
    *height = m_height;
    *rgb = std::move(m_rgb);
    return true;
}
