#include "Image/DiamondFill.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    if (m_radius < 0xFFFE) {
        RunWith<uint16_t>(triggers, bits, pitch, bytesPerPixel, value);
    } else {
        RunWith<uint32_t>(triggers, bits, pitch, bytesPerPixel, value);
    }
}

template <typename Dist>
void DiamondFill::RunWith(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel,
                          unsigned char value)
{
    const size_t w = static_cast<size_t>(m_width);
    // Distances are only compared with the radius, so they saturate at radius + 1.
    const Dist far = static_cast<Dist>(m_radius + 1);
    std::vector<Dist> dist(w * static_cast<size_t>(m_height));
    std::vector<unsigned char> flags(w);

    for (int y = 0; y < m_height; ++y) {
        triggers(y, flags.data());
        Dist* row = dist.data() + static_cast<size_t>(y) * w;
        const Dist* up = y > 0 ? row - w : nullptr;
        Dist left = far;
        for (size_t x = 0; x < w; ++x) {
            Dist d;
            if (flags[x] != 0) {
                d = 0;
            } else {
                d = static_cast<Dist>(left + 1);
                if (up != nullptr && up[x] + 1 < d) {
                    d = static_cast<Dist>(up[x] + 1);
                }
                if (d > far) {
                    d = far;
                }
            }
            row[x] = d;
            left = d;
        }
    }

    const Dist radius = static_cast<Dist>(m_radius);
    for (int y = m_height - 1; y >= 0; --y) {
        Dist* row = dist.data() + static_cast<size_t>(y) * w;
        const Dist* down = y + 1 < m_height ? row + w : nullptr;
        unsigned char* pixels = bits + static_cast<ptrdiff_t>(y) * pitch;
        Dist right = far;
        for (size_t x = w; x-- > 0;) {
            Dist d = row[x];
            if (right + 1 < d) {
                d = static_cast<Dist>(right + 1);
            }
            if (down != nullptr && down[x] + 1 < d) {
                d = static_cast<Dist>(down[x] + 1);
            }
            row[x] = d;
            right = d;
            if (d <= radius) {
                if (bytesPerPixel == 1) {
                    pixels[x] = value;
                } else {
                    memset(pixels + x * static_cast<size_t>(bytesPerPixel), value, static_cast<size_t>(bytesPerPixel));
                }
            }
        }
    }
}
