// xImage: Gaussian blur and unsharp mask (one file per section of ximage.h).
#include "Image/ximage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Log/Logger.h"

// Softens an image with a Gaussian and sharpens it by adding back what the blur removed.
// UnsharpMask blurs a copy through GaussianBlur, which has gen_convolve_matrix build a normalised
// kernel and gen_lookup_table expand it into per-weight products. blur_line then applies both to
// one line of pixels at a time, first along the rows and then along the columns that GetCol and
// SetCol move through a buffer. The kernel length follows from the radius: radius 2 gives a reach
// of 2.5 and 5 taps, radius 0 gives a single tap. Kernel and table are new[] arrays that the
// caller must free with delete[].
int xImage::gen_convolve_matrix(float radius, float** matrix)
{
    const float s = std::fabs(radius * 0.5f) + 0.25f;
    const float reach = s + s;
    const double length = 2 * std::ceil(static_cast<double>(reach) - 0.5) + 1;
    // A radius that is not a finite number gets the one-tap kernel instead of an undefined length.
    const int n = std::isfinite(length) && length >= 1 ? static_cast<int>(length) : 1;
    const int m = n / 2;
    auto kernel = std::make_unique<float[]>(static_cast<size_t>(n));
    const double denominator = static_cast<double>(s * reach);

    // Each tap right of the centre is the mean of 50 samples of the bell curve across its pixel,
    // and samples beyond the reach count as zero. With 5 taps, the last one covers distances 1.52
    // to 2.5.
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
    // Mirrors the right half onto the left. The centre tap is still zero here and gets its value
    // just below.
    for (int k = 0; k <= m; ++k) {
        kernel[k] = kernel[n - 1 - k];
    }
    float middle = 0;
    for (int j = 0; j <= 50; ++j) {
        const double x = 0.5 + 0.02 * j;
        middle += static_cast<float>(std::exp(-x * x / denominator));
    }
    kernel[m] = middle / 51;

    // Scales the weights to a sum of 1, so that a flat area keeps its level. The interior loop of
    // blur_line relies on this, because it doesn't divide by the weight sum.
    float total = 0;
    for (int i = 0; i < n; ++i) {
        total += kernel[i];
    }
    for (int i = 0; i < n; ++i) {
        kernel[i] /= total;
    }
    *matrix = kernel.release();  // the caller owns it from here
    return n;
}

// Row t holds the products of tap t with the 256 byte values, so blur_line adds table entries
// instead of multiplying. Byte 100 under tap 2 is entry 2 * 256 + 100 = 612. The length must be
// that of the kernel passed in.
float* xImage::gen_lookup_table(float* matrix, int length)
{
    auto table = std::make_unique<float[]>(static_cast<size_t>(length) * 256);
    for (int t = 0; t < length; ++t) {
        for (int v = 0; v < 256; ++v) {
            table[t * 256 + v] = static_cast<float>(v) * matrix[t];
        }
    }
    return table.release();  // the caller owns it from here
}

namespace {

unsigned char RoundedByte(float value)
{
    // The clamps only matter for a kernel that is not a number; they keep the conversion defined.
    const float rounded = value + 0.5f;
    // Written as a negated comparison so that a value that is not a number also ends up here; a
    // plain "less than 0" would let it through to the conversion.
    if (!(rounded >= 0.0f)) {
        return 0;
    }
    return rounded >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(rounded));
}

// A cut-off kernel renormalised over the pixels first..last that exist.
unsigned char EdgeValue(const float* matrix, int m, const unsigned char* source, int p, int first, int last, int bytes,
                        int b)
{
    float sum = 0;
    float scale = 0;
    for (int q = first; q <= last; ++q) {
        // The tap over pixel p itself is m, so a neighbour q uses tap q - p + m. At p = 0 with m =
        // 2, pixels 0 to 2 take taps 2 to 4.
        const float weight = matrix[q - p + m];
        sum += static_cast<float>(source[q * bytes + b]) * weight;
        scale += weight;
    }
    // Dividing by the weights actually used keeps the border from darkening where part of the
    // kernel hangs over the edge.
    return RoundedByte(sum / scale);
}

}  // namespace

// Filters len pixels of interleaved channels, each channel on its own. Source and target must not
// overlap, since later pixels still read the unfiltered values of earlier ones. Table and matrix
// must come from the same kernel.
void xImage::blur_line(float* table, float* matrix, int length, unsigned char* source, unsigned char* target, int len,
                       int bytes)
{
    const int m = length / 2;
    // A kernel longer than the line can be cut at both ends at once, so both limits are clamped
    // for each pixel. With 5 taps on 3 pixels, pixel 1 would otherwise read up to pixel 3, past
    // the end.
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
    // Here the whole kernel fits inside the line, so the cheap table sum is enough. The window
    // starts at the pixel under tap 0.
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

namespace {

// Copies one column of an image to or from a buffer of height pixels, buffer row 0 first.
bool CopyColumn(const xImage& image, unsigned char* buffer, unsigned column, bool toBuffer)
{
    // Pixels below 8 bits share bytes and can't be copied as whole bytes, so such images are
    // refused along with a column outside the image.
    if (image.IsEmpty() || buffer == nullptr || image.GetBpp() < 8 || column >= image.GetWidth()) {
        return false;
    }
    const unsigned bytes = image.GetBpp() / 8;
    const unsigned height = image.GetHeight();
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* pixel = image.GetScanLine(static_cast<int>(y)) + column * bytes;
        unsigned char* slot = buffer + y * bytes;
        if (toBuffer) {
            memcpy(slot, pixel, bytes);
        } else {
            memcpy(pixel, slot, bytes);
        }
    }
    return true;
}

}  // namespace

bool xImage::GetCol(unsigned char* buffer, unsigned column)
{
    return CopyColumn(*this, buffer, column, true);
}

bool xImage::SetCol(unsigned char* buffer, unsigned column)
{
    return CopyColumn(*this, buffer, column, false);
}

// A two-dimensional Gaussian splits into a horizontal and a vertical pass, so the cost per pixel
// grows with the kernel length rather than its square. The result replaces the pixels in place.
bool xImage::GaussianBlur(float radius)
{
    const unsigned bpp = GetBpp();
    if (bpp != 8 && bpp != 24) {
        return false;
    }
    float* newKernel = nullptr;
    const int length = gen_convolve_matrix(radius, &newKernel);
    std::unique_ptr<float[]> kernel(newKernel);
    LOGD("After gen_convolve_matrix");
    std::unique_ptr<float[]> table(gen_lookup_table(kernel.get(), length));
    LOGD("After gen_lookup_table");

    // The copy supplies a bitmap of the same size for the row pass to write into; its pixels are
    // all overwritten before the column pass reads them.
    xImage copy;
    CopyTo(&copy, true);
    const int width = static_cast<int>(GetWidth());
    const int height = static_cast<int>(GetHeight());
    const int bytes = static_cast<int>(bpp / 8);
    for (int y = 0; y < height; ++y) {
        blur_line(table.get(), kernel.get(), length, GetScanLine(y), copy.GetScanLine(y), width, bytes);
    }
    LOGD("After height blur_line");

    // blur_line needs neighbouring pixels side by side in memory, so each column is gathered into
    // one buffer, filtered into a second and written back to this image.
    std::vector<unsigned char> column(static_cast<size_t>(height) * bytes);
    std::vector<unsigned char> blurred(column.size());
    for (int x = 0; x < width; ++x) {
        copy.GetCol(column.data(), static_cast<unsigned>(x));
        blur_line(table.get(), kernel.get(), length, column.data(), blurred.data(), height, bytes);
        SetCol(blurred.data(), static_cast<unsigned>(x));
    }
    LOGD("After GetWidth blur_line");

    kernel.reset();
    table.reset();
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
    // The blur works in place, so it runs on a copy; the original values are still needed for the
    // difference.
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
            // Differences smaller than the threshold leave the byte alone, which spares faint
            // noise. With original 100, blurred 90 and amount 0.5, the difference of 10 gives 100
            // + 5 = 105.
            if (std::abs(d) >= threshold) {
                const float v = static_cast<float>(d) * amount + static_cast<float>(o);
                // Clamp before the integer conversion so that no value can overflow it.
                row[i] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(v));
            }
        }
    }
    return true;
}
