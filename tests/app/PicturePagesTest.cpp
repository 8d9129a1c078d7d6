// The render child's picture decoder against FreeImage, which decoded the
// pictures in the server before: for every kind of PNG and JPEG a client may
// send, the page's pixels are the same, byte for byte, so that a picture
// prints the same card as before. A picture it cannot take is refused with the
// sentence the job's message gives.

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "documents/PicturePages.h"
#include "TempDir.h"

namespace {

// Lets unique_ptr free bitmaps. In calls such as bitmap.reset(FreeImage_...(bitmap.get())) the new
// bitmap is made before the old one is unloaded, so the source stays valid during the conversion.
struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnloader>;

// Rows run from top to bottom, three bytes a pixel in the order red, green, blue, without padding.
// A width and height of 0 mean that no page was rendered.
struct Page {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgb;
};

// A colourful picture of `bpp` bits; with 32, its alpha runs from clear to opaque.
Bitmap Colourful(int width, int height, int bpp)
{
    Bitmap bitmap(FreeImage_Allocate(width, height, bpp));
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), y);
        // Fills the bytes of a row whatever the channel, leaving out the padding at its end.
        // Values wrap at 256: byte 5 of row 1 is 5 * 37 + 91 = 276 -> 20. With 32 bits each fourth
        // byte is the alpha.
        for (int x = 0; x < width * bpp / 8; ++x) {
            row[x] = static_cast<BYTE>(x * 37 + y * 91);
        }
    }
    return bitmap;
}

std::vector<char> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// An Exif block with the orientation tag, put after the JPEG's start marker.
std::vector<char> WithExifOrientation(std::vector<char> jpeg, unsigned char orientation, bool bigEndian)
{
    // An APP1 segment. Its length of 34 counts the two length bytes, the six of the Exif mark and
    // the 26 of the TIFF block, so the number must change with either table below.
    std::vector<unsigned char> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0};
    // A TIFF header whose first directory is at offset 8, with one entry: tag 0x0112, type 3
    // (16-bit), count 1. The value sits at the start of a four-byte field, so the orientation is
    // that field's first byte here and its second in the big-endian table.
    const std::vector<unsigned char> little = {'I', 'I', 42, 0, 8, 0,           0, 0, 1, 0, 0x12, 0x01, 3,
                                               0,   1,   0,  0, 0, orientation, 0, 0, 0, 0, 0,    0,    0};
    const std::vector<unsigned char> big = {'M', 'M', 0, 42, 0, 0, 0,           8, 0, 1, 0x01, 0x12, 0,
                                            3,   0,   0, 0,  1, 0, orientation, 0, 0, 0, 0,    0,    0};
    const std::vector<unsigned char>& tiff = bigEndian ? big : little;
    exif.insert(exif.end(), tiff.begin(), tiff.end());
    // The first two bytes are the start marker FF D8, which has to stay in front.
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    return jpeg;
}

// What the server made of the file with FreeImage: loaded (a JPEG turned
// as its Exif says), composited on white, 24-bit, within the page side.
Page FreeImagePage(const std::string& path, FREE_IMAGE_FORMAT format)
{
    Bitmap bitmap(FreeImage_Load(format, path.c_str(), format == FIF_JPEG ? JPEG_EXIFROTATE : 0));
    // Pictures with 16 bits a channel load as another image type; they are brought to 8 bits a
    // channel first, as the steps below work on standard bitmaps.
    if (FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP) {
        bitmap.reset(FreeImage_ConvertToType(bitmap.get(), FIT_BITMAP));
    }
    // Alpha must be blended before the change to 24 bits, which would simply drop it. The second
    // test catches palette pictures, whose transparency is in a table and not in the pixels.
    if (FreeImage_GetBPP(bitmap.get()) == 32 || FreeImage_IsTransparent(bitmap.get())) {
        RGBQUAD white = {255, 255, 255, 0};
        bitmap.reset(FreeImage_Composite(bitmap.get(), FALSE, &white, nullptr));
    }
    if (FreeImage_GetBPP(bitmap.get()) != 24) {
        bitmap.reset(FreeImage_ConvertTo24Bits(bitmap.get()));
    }
    unsigned width = FreeImage_GetWidth(bitmap.get());
    unsigned height = FreeImage_GetHeight(bitmap.get());
    const unsigned longest = std::max(width, height);
    if (longest > PicturePages::kMaxPageSide) {
        const double scale = static_cast<double>(PicturePages::kMaxPageSide) / longest;
        // Scaling truncates, and the lower bound of 1 keeps a very thin picture from losing its
        // short side altogether.
        width = std::max(1u, static_cast<unsigned>(width * scale));
        height = std::max(1u, static_cast<unsigned>(height * scale));
        bitmap.reset(FreeImage_Rescale(bitmap.get(), static_cast<int>(width), static_cast<int>(height), FILTER_BOX));
    }
    Page page;
    page.width = width;
    page.height = height;
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(height - 1 - y));
        for (unsigned x = 0; x < width; ++x) {
            // FreeImage's byte order depends on the platform, so the channels are picked by its
            // index constants and stored as red, green, blue.
            page.rgb.insert(page.rgb.end(),
                            {row[3 * x + FI_RGBA_RED], row[3 * x + FI_RGBA_GREEN], row[3 * x + FI_RGBA_BLUE]});
        }
    }
    return page;
}

// Goes through Open, Size and Render in that order. When Open or Size refuses, the page stays
// empty and `problem` holds the sentence; once both have passed, Render is expected to succeed.
Page ChildPage(const std::vector<char>& bytes, PicturePages::Kind kind, std::string* problem)
{
    PicturePages pages(kind);
    Page page;
    double width = 0;
    double height = 0;
    if (pages.Open(bytes, problem) && pages.Size(0, &width, &height, problem)) {
        EXPECT_EQ(pages.Count(), 1u);
        EXPECT_TRUE(pages.Render(0, 3.0, &page.width, &page.height, &page.rgb, problem));
        // The rendered page must have exactly the size that Size reported, although Render is also
        // given 3.0.
        EXPECT_EQ(page.width, static_cast<unsigned>(width));
        EXPECT_EQ(page.height, static_cast<unsigned>(height));
    }
    return page;
}

// `format` chooses both how FreeImage loads the file and which decoder kind it is compared with,
// so it must be the format that `write` really saves.
struct PictureCase {
    const char* name;
    FREE_IMAGE_FORMAT format;
    std::function<bool(const std::string& path)> write;
};

// An empty bitmap, as a failed conversion leaves it, counts as a failed save, so the case stops at
// its ASSERT and nothing is compared.
bool Save(FREE_IMAGE_FORMAT format, const Bitmap& bitmap, const std::string& path, int flags)
{
    return bitmap && FreeImage_Save(format, bitmap.get(), path.c_str(), flags) != 0;
}

bool SaveTurnedJpeg(const std::string& path, unsigned char orientation, bool bigEndian)
{
    // The sides differ, so a quarter turn shows in the page size as well as in the pixels:
    // orientations 5 to 8 make 13 x 21 out of 21 x 13.
    if (!Save(FIF_JPEG, Colourful(21, 13, 24), path, JPEG_QUALITYGOOD)) {
        return false;
    }
    const std::vector<char> turned = WithExifOrientation(ReadWhole(path), orientation, bigEndian);
    // Opening for output empties the file just saved, and the turned JPEG takes its place under
    // the same path.
    std::ofstream out(path, std::ios::binary);
    out.write(turned.data(), static_cast<std::streamsize>(turned.size()));
    return out.good();
}

// The table holds only functions: each picture is drawn when the test calls `write`, not while the
// program's globals are being set up.
const PictureCase kPictures[] = {
    {"RGB PNG", FIF_PNG, [](const std::string& p) { return Save(FIF_PNG, Colourful(31, 17, 24), p, 0); }},
    {"RGBA PNG on white", FIF_PNG, [](const std::string& p) { return Save(FIF_PNG, Colourful(31, 17, 32), p, 0); }},
    {"16-bit RGB PNG", FIF_PNG,
     [](const std::string& p) {
         // The temporary picture lives until the end of the whole expression, so its pointer is
         // still good while it is converted and saved.
         return Save(FIF_PNG, Bitmap(FreeImage_ConvertToType(Colourful(19, 9, 24).get(), FIT_RGB16)), p, 0);
     }},
    {"16-bit RGBA PNG", FIF_PNG,
     [](const std::string& p) {
         return Save(FIF_PNG, Bitmap(FreeImage_ConvertToType(Colourful(19, 9, 32).get(), FIT_RGBA16)), p, 0);
     }},
    {"interlaced palette PNG with transparent entries", FIF_PNG,
     [](const std::string& p) {
         // Quantizing makes an 8-bit palette picture, the kind that carries its transparency as
         // one alpha value per palette entry.
         Bitmap palette(FreeImage_ColorQuantize(Colourful(33, 20, 24).get(), FIQ_WUQUANT));
         BYTE alpha[256];
         for (int i = 0; i < 256; ++i) {
             // The product wraps at 256: entry 36 gets 252 and entry 37 gets 259 -> 3. As 7 and
             // 256 share no factor, each alpha from 0 to 255 occurs exactly once, so clear, partly
             // clear and opaque entries are all there.
             alpha[i] = static_cast<BYTE>(i * 7);
         }
         FreeImage_SetTransparencyTable(palette.get(), alpha, 256);
         return Save(FIF_PNG, palette, p, PNG_INTERLACED);
     }},
    {"grey PNG", FIF_PNG,
     [](const std::string& p) {
         return Save(FIF_PNG, Bitmap(FreeImage_ConvertToGreyscale(Colourful(25, 11, 24).get())), p, 0);
     }},
    {"1-bit PNG", FIF_PNG,
     [](const std::string& p) {
         // The threshold is applied to a grey picture and leaves one bit a pixel.
         Bitmap grey(FreeImage_ConvertToGreyscale(Colourful(25, 11, 24).get()));
         return Save(FIF_PNG, Bitmap(FreeImage_Threshold(grey.get(), 100)), p, 0);
     }},
    {"PNG longer than a page, reduced", FIF_PNG,
     [](const std::string& p) { return Save(FIF_PNG, Colourful(5000, 30, 24), p, 0); }},
    {"colour JPEG", FIF_JPEG,
     [](const std::string& p) { return Save(FIF_JPEG, Colourful(40, 23, 24), p, JPEG_QUALITYGOOD); }},
    {"progressive JPEG, chroma halved", FIF_JPEG,
     [](const std::string& p) {
         // Both sides are odd, so with chroma halved the last column and the last row of chroma
         // samples cover a single pixel column or row. Decoders that treat this edge differently
         // would differ here.
         return Save(FIF_JPEG, Colourful(41, 23, 24), p, JPEG_PROGRESSIVE | JPEG_SUBSAMPLING_420);
     }},
    {"grey JPEG", FIF_JPEG,
     [](const std::string& p) {
         return Save(FIF_JPEG, Bitmap(FreeImage_ConvertToGreyscale(Colourful(25, 11, 24).get())), p, 0);
     }},
    {"JPEG mirrored (Exif 2)", FIF_JPEG, [](const std::string& p) { return SaveTurnedJpeg(p, 2, false); }},
    {"JPEG upside down (Exif 3)", FIF_JPEG, [](const std::string& p) { return SaveTurnedJpeg(p, 3, false); }},
    {"JPEG flipped (Exif 4)", FIF_JPEG, [](const std::string& p) { return SaveTurnedJpeg(p, 4, false); }},
    {"JPEG transposed (Exif 5)", FIF_JPEG, [](const std::string& p) { return SaveTurnedJpeg(p, 5, true); }},
    {"JPEG turned right (Exif 6)", FIF_JPEG, [](const std::string& p) { return SaveTurnedJpeg(p, 6, false); }},
    {"JPEG transversed (Exif 7)", FIF_JPEG, [](const std::string& p) { return SaveTurnedJpeg(p, 7, true); }},
    {"JPEG turned left (Exif 8), big-endian Exif", FIF_JPEG,
     [](const std::string& p) { return SaveTurnedJpeg(p, 8, true); }},
};

TEST(PicturePagesTest, EveryKindOfPictureGivesThePixelsFreeImageGave)
{
    // Declared first and so destroyed last, after the bitmaps made in this test are unloaded.
    const xImage keepFreeImageRunning;
    testsupport::TempDir dir;
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        // One path serves all cases; each `write` replaces the picture before it.
        const std::string path = dir.file("picture");
        ASSERT_TRUE(c.write(path));
        const Page expected = FreeImagePage(path, c.format);
        std::string problem;
        const Page page = ChildPage(ReadWhole(path),
                                    c.format == FIF_PNG ? PicturePages::Kind::Png : PicturePages::Kind::Jpeg, &problem);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(page.width, expected.width);
        EXPECT_EQ(page.height, expected.height);
        // Compared inside EXPECT_TRUE so that a failure prints one sentence and not thousands of
        // bytes.
        EXPECT_TRUE(page.rgb == expected.rgb) << "the pixels differ";
    }
}

TEST(PicturePagesTest, APictureItCannotTakeIsRefusedWithTheJobsSentence)
{
    const xImage keepFreeImageRunning;
    testsupport::TempDir dir;
    const std::string path = dir.file("picture");
    ASSERT_TRUE(Save(FIF_PNG, Colourful(40, 30, 24), path, 0));
    // Read into memory at once, because the JPEG is saved over the same file next.
    const std::vector<char> png = ReadWhole(path);
    ASSERT_TRUE(Save(FIF_JPEG, Colourful(40, 30, 24), path, 0));
    const std::vector<char> jpeg = ReadWhole(path);
    // A PNG header of 9000 x 10 pixels: its IHDR width, and the chunk's CRC
    // left as it was (libpng checks it: the header is damaged, not large).
    std::vector<char> wide = png;
    // The width follows the 8-byte signature and the 4-byte length and 4-byte type of the first
    // chunk, so it is at bytes 16 to 19, highest byte first: 0x2328 = 9000.
    wide[16] = 0;
    wide[17] = 0;
    wide[18] = 0x23;
    wide[19] = 0x28;
    // A JPEG frame of 60000 x 60000.
    std::vector<char> huge = jpeg;
    // Looks for the baseline frame marker FF C0. After it come two length bytes and one for the
    // precision, so the height is at i + 5 and the width at i + 7, each 0xEA60 = 60000. The bound
    // keeps i + 8 inside the file. Were no marker found, the bytes would stay a good JPEG and the
    // case would fail for want of a problem.
    for (size_t i = 2; i + 8 < huge.size(); ++i) {
        if (static_cast<unsigned char>(huge[i]) == 0xFF && static_cast<unsigned char>(huge[i + 1]) == 0xC0) {
            huge[i + 5] = huge[i + 7] = static_cast<char>(0xEA);
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    }
    struct Case {
        const char* name;
        PicturePages::Kind kind;
        std::vector<char> bytes;
        const char* problem;
    };
    // The first two cases hand each decoder a sound file of the other format. The cut of 40 bytes
    // takes more than the closing IEND chunk, which is only 12 bytes long.
    const Case cases[] = {
        {"JPEG sent as PNG", PicturePages::Kind::Png, jpeg, "The document is not a PNG image"},
        {"PNG sent as JPEG", PicturePages::Kind::Jpeg, png, "The document is not a JPEG image"},
        {"PNG header with a wrong checksum", PicturePages::Kind::Png, wide, "The PNG image cannot be read"},
        {"PNG cut off in its pixels", PicturePages::Kind::Png, std::vector<char>(png.begin(), png.end() - 40),
         "The PNG image is damaged"},
        {"JPEG cut off in its header", PicturePages::Kind::Jpeg, std::vector<char>(jpeg.begin(), jpeg.begin() + 30),
         "The JPEG image cannot be read"},
        {"JPEG of 60000 x 60000", PicturePages::Kind::Jpeg, huge,
         "The image is 60000 x 60000 pixels; a card takes at most 8192 x 8192 and 24 million pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        // The page itself is not needed. Each refusal has to come from Open or Size, even for
        // damage in the pixels, because ChildPage reports a Render that fails as a test failure of
        // its own.
        ChildPage(c.bytes, c.kind, &problem);
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
