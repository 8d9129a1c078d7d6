#pragma once
// The filter's single image type: one FreeImage bitmap (or none) plus every
// pixel operation the renderers and ribbons apply to pages, panels and masks.
//
// Pixels are addressed by buffer row and column: buffer row r starts
// r * GetPitch() bytes after GetBits(). 24-bit pages hold B, G, R bytes once
// the renderer has swapped the raster's R, G, B order. Panels are 8-bit images
// in which 0 means no ink and any other value ink.
//
// FreeImage is started when the first xImage comes to life and shut down when
// the last one goes. Images are never copied by value; use CopyTo.

#include <FreeImage.h>

#include <functional>
#include <vector>

#include "Image/tagXRECT.h"

class BitPlane;

class xImage {
public:
    xImage();
    // Copies the raw rows (raw row r becomes buffer row r); a null buffer or a
    // failed conversion leaves the image empty. The caller keeps its buffer.
    xImage(unsigned char* bits, unsigned pitch, unsigned width, unsigned height, unsigned bpp);
    ~xImage();
    // A zero-filled image laid out as the copying constructor would make it,
    // for a caller that writes raw row r straight to buffer row r.
    bool CreateForRawRows(unsigned width, unsigned height, unsigned bpp);

    xImage(const xImage&) = delete;
    xImage& operator=(const xImage&) = delete;

    // ---- bitmap life and FreeImage delegation -------------------------------
    bool Create(unsigned width, unsigned height, unsigned bpp);
    void Destory();
    // Loads a data file; a file whose header declares a size no card has
    // (a side above MAX_DATA_SIDE or more than MAX_DATA_PIXELS pixels) is
    // refused like a missing one, and the image keeps its bitmap.
    bool Load(const char* path, FREE_IMAGE_FORMAT format = FIF_BMP, int flags = 0);
    // A card at 1600 dpi is about 5400 x 3400 pixels.
    static constexpr unsigned MAX_DATA_SIDE = 8192;
    static constexpr unsigned long long MAX_DATA_PIXELS = 24ULL * 1024 * 1024;
    // mask != -1: the process umask is set to it for the duration of the save.
    bool Save(const char* path, FREE_IMAGE_FORMAT format = FIF_BMP, int flags = 0, int mask = -1);

    bool IsEmpty() const;
    unsigned char* GetBits() const;
    unsigned GetWidth() const;
    unsigned GetHeight() const;
    unsigned GetPitch() const;
    unsigned GetBpp() const;
    unsigned char* GetScanLine(int row) const;
    unsigned GetDataSize() const;
    FREE_IMAGE_COLOR_TYPE GetColorType() const;
    static unsigned BytePerLine(unsigned width, unsigned bpp);

    // Centres the image on a white canvas of exactly width x height (8/24 bit
    // only; false for a size that is not positive).
    bool CenFormat(int width, int height);
    bool Rotate(double angle);
    bool FlipVertical();
    bool Resample(unsigned width, unsigned height, FREE_IMAGE_FILTER filter);
    bool ToGray();
    bool To24Bits();
    bool Invert();
    bool AdjustBrightness(double percent);
    bool AdjustContrast(double percent);
    bool ConvertRgbAndBgr();
    bool CopyTo(xImage* target, bool copyPixels);
    bool ColorTransform(const char* inputProfile, const char* outputProfile);

    // ---- colour adjustment and halftoning -----------------------------------
    void AdjustSaturate(int value);
    // The saturation algorithm itself (a member of this class, not of FreeImage).
    void FreeImage_AdjustSaturate(int value);
    // Ordered dither with screen 0..3 to an 8-bit image of 0 and 255.
    bool OrderDitherByte(int type);
    // 0: Floyd-Steinberg, 1: clustered 6x6, 2: threshold 128; 1-bit result.
    bool Dither(int type);
    bool Thresdhold(unsigned char level);
    bool Thresdhold8Bits(unsigned char level);

    // ---- panel separation and masks -----------------------------------------
    // The byte a mask (8-bit) holds where it is set, by its palette: 0 on a
    // grey ramp, 255 otherwise.
    unsigned char MaskSetValue() const;
    bool ExtractBlack(xImage* mask, xImage* black);
    // The same with a mask already reduced to its set pixels (a plane of this
    // image's size; false and no black plane otherwise).
    bool ExtractBlack(const BitPlane& allowed, xImage* black);
    bool ExtractYMC(xImage* yellow, xImage* magenta, xImage* cyan);
    tagXRECT GetValidRect(bool blackIsEmpty);
    bool CombiMask(xImage* mask, int radius, unsigned char value);
    bool EnlargeWhite(int radius, unsigned char value);
    bool Offset(int dx, int dy);
    bool ExtractValidBytes(std::vector<unsigned char>& out, unsigned rowBytes = 0, unsigned rows = 0);

    // Whether (x, y) is not the opposite byte (255 - value) but has an edge
    // neighbour inside the image that is.
    static bool NearPixel(const unsigned char* bits, int pitch, int x, int y, int width, int height,
                          unsigned char value);
    // Sets every byte of every pixel of the diamond of radius around (x, y).
    static bool SetNeighborEmpty(unsigned char* bits, int pitch, int x, int y, int width, int height, int radius,
                                 int bytesPerPixel, unsigned char value);
    // The same for the horizontal run of row y only.
    static bool SetHDirectEmpty(unsigned char* bits, int pitch, int x, int y, int width, int height, int radius,
                                int bytesPerPixel, unsigned char value);

    // ---- blur and unsharp mask ----------------------------------------------
    // Returns the kernel length; *matrix receives a new[]-allocated kernel.
    static int gen_convolve_matrix(float radius, float** matrix);
    // Returns a new[]-allocated table of length * 256 entries.
    static float* gen_lookup_table(float* matrix, int length);
    static void blur_line(float* table, float* matrix, int length, unsigned char* source, unsigned char* target,
                          int len, int bytes);
    bool GetCol(unsigned char* buffer, unsigned column);
    bool SetCol(unsigned char* buffer, unsigned column);
    bool GaussianBlur(float radius);
    bool UnsharpMask(float radius, float amount, int threshold);

    // Number of live images (FreeImage runs while it is above 0).
    static int LiveCount();

private:
    friend class KeptBitmap;

    // Row y's black-allowed flags (1 allowed, 0 not), or null: allowed everywhere.
    using AllowedRow = std::function<const unsigned char*(unsigned y)>;
    bool SeparateBlack(const AllowedRow& allowed, xImage* black);
    static void CountNewImage();
    static void CountDroppedImage();
    static bool HasCardSize(const char* path, FREE_IMAGE_FORMAT format);
    // Makes newBitmap the image's bitmap and releases the old one; false for null.
    bool Replace(FIBITMAP* newBitmap);

    FIBITMAP* m_pBitmap = nullptr;
    static int s_objCount;
};
