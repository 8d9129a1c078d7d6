#include "Image/DiamondFill.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

DiamondFill::DiamondFill(int width, int height, int radius)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      // No diamond reaches further than the image's extent.
      m_radius(std::min(radius, m_width + m_height))
{
}

void DiamondFill::Run(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel,
                      unsigned char value)
{
    if (bits == nullptr || m_width == 0 || m_height == 0 || m_radius < 0 || bytesPerPixel < 1) {
        return;
    }
    if (m_radius < 0xFFFD) {
        RunWith<uint16_t>(triggers, bits, pitch, bytesPerPixel, value);
    } else {
        RunWith<uint32_t>(triggers, bits, pitch, bytesPerPixel, value);
    }
}

namespace {

// Distance along the row to the nearest trigger, capped at far.
template <typename Dist>
void RowDistance(const unsigned char* flags, int triggerCount, Dist* h, size_t width, Dist far)
{
    if (triggerCount == 0) {
        std::fill(h, h + width, far);
        return;
    }
    if (triggerCount == static_cast<int>(width)) {
        std::fill(h, h + width, Dist(0));
        return;
    }
    Dist run = far;
    for (size_t x = 0; x < width; ++x) {
        run = flags[x] != 0 ? Dist(0) : std::min<Dist>(static_cast<Dist>(run + 1), far);
        h[x] = run;
    }
    run = far;
    for (size_t x = width; x-- > 0;) {
        run = std::min<Dist>(h[x], static_cast<Dist>(run + 1));
        h[x] = run;
    }
}

// Rows are swept in fixed blocks so that the compiler turns each block into
// vector operations at its default optimisation level.
const size_t kBlock = 16;

// d = min(d, neighbour + 1), across a whole row at once.
template <typename Dist>
void TakeNeighbourRow(Dist* __restrict d, const Dist* __restrict neighbour, size_t width)
{
    size_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        for (size_t k = 0; k < kBlock; ++k) {
            d[x + k] = std::min<Dist>(d[x + k], static_cast<Dist>(neighbour[x + k] + 1));
        }
    }
    for (; x < width; ++x) {
        d[x] = std::min<Dist>(d[x], static_cast<Dist>(neighbour[x] + 1));
    }
}

template <typename Dist>
void PaintRow(const Dist* __restrict d, unsigned char* __restrict pixels, size_t width, Dist radius, int bytesPerPixel,
              unsigned char value)
{
    if (bytesPerPixel == 1) {
        size_t x = 0;
        for (; x + kBlock <= width; x += kBlock) {
            for (size_t k = 0; k < kBlock; ++k) {
                pixels[x + k] = d[x + k] <= radius ? value : pixels[x + k];
            }
        }
        for (; x < width; ++x) {
            pixels[x] = d[x] <= radius ? value : pixels[x];
        }
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        if (d[x] <= radius) {
            memset(pixels + x * static_cast<size_t>(bytesPerPixel), value, static_cast<size_t>(bytesPerPixel));
        }
    }
}

}  // namespace

template <typename Dist>
void DiamondFill::RunWith(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel,
                          unsigned char value)
{
    const size_t w = static_cast<size_t>(m_width);
    // Distances are only compared with the radius, so they saturate at radius + 1.
    const Dist far = static_cast<Dist>(m_radius + 1);
    std::unique_ptr<Dist[]> dist(new Dist[w * static_cast<size_t>(m_height)]);
    std::vector<unsigned char> flags(w);

    // Row distances, then the downward sweep of the column distance.
    for (int y = 0; y < m_height; ++y) {
        Dist* row = dist.get() + static_cast<size_t>(y) * w;
        const int count = triggers(y, flags.data());
        RowDistance(flags.data(), count, row, w, far);
        if (y > 0) {
            TakeNeighbourRow(row, row - w, w);
        }
    }
    // Upward sweep; a row's distance is final once its lower neighbour is taken in.
    const Dist radius = static_cast<Dist>(m_radius);
    for (int y = m_height - 1; y >= 0; --y) {
        Dist* row = dist.get() + static_cast<size_t>(y) * w;
        if (y + 1 < m_height) {
            TakeNeighbourRow(row, row + w, w);
        }
        PaintRow(row, bits + static_cast<ptrdiff_t>(y) * pitch, w, radius, bytesPerPixel, value);
    }
}
