#include "Image/DiamondFill.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Image/BlockLoop.h"

DiamondFill::DiamondFill(int width, int height, int radius)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      // No diamond reaches further than the image's extent.
      m_radius(static_cast<int>(std::min<long long>(radius, static_cast<long long>(m_width) + m_height)))
{}

void DiamondFill::Run(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel,
                      unsigned char value)
{
    if (bits == nullptr || m_width == 0 || m_height == 0 || m_radius < 0 || bytesPerPixel < 1) {
        return;
    }
    // Distances saturate at radius + 1, so the narrowest type that holds it does.
    if (m_radius < 0xFF) {
        RunWith<uint8_t>(triggers, bits, pitch, bytesPerPixel, value);
    } else if (m_radius < 0xFFFF) {
        RunWith<uint16_t>(triggers, bits, pitch, bytesPerPixel, value);
    } else {
        RunWith<uint32_t>(triggers, bits, pitch, bytesPerPixel, value);
    }
}

namespace {

// Every distance stays at most radius + 1 and is only compared with the
// radius; the sums below are written so that they never exceed radius + 1 and
// so cannot wrap.

// One more than a neighbour's distance, still capped at radius + 1.
template <typename Dist>
inline Dist OneFurther(Dist neighbour, Dist radius)
{
    return static_cast<Dist>(std::min(neighbour, radius) + 1);
}

// h = 0 at the flagged positions, radius + 1 elsewhere.
template <typename Dist>
void SeedRow(const unsigned char* __restrict flags, Dist* __restrict h, size_t width, Dist far)
{
    ForEachInBlocks<size_t>(0, width, [=](size_t x) { h[x] = flags[x] != 0 ? Dist(0) : far; });
}

// One doubling step of the distance along a row: out = min(in, in shifted by
// +-step, plus step), for positions first .. end - 1 whose shifted neighbours
// both lie inside the row.
template <typename Dist>
void SpreadInside(const Dist* __restrict in, Dist* __restrict out, size_t first, size_t end, size_t step, Dist far)
{
    const Dist s = static_cast<Dist>(step);
    const Dist limit = static_cast<Dist>(far - s);
    ForEachInBlocks(first, end, [=](size_t x) {
        const Dist near = std::min(in[x - step], in[x + step]);
        out[x] = std::min<Dist>(in[x], static_cast<Dist>(std::min(near, limit) + s));
    });
}

// The same for the positions first .. end - 1 near the row's ends, where a
// shifted neighbour outside the row does not count.
template <typename Dist>
void SpreadNearEnds(const Dist* in, Dist* out, size_t width, size_t first, size_t end, size_t step, Dist far)
{
    const Dist s = static_cast<Dist>(step);
    const Dist limit = static_cast<Dist>(far - s);
    for (size_t x = first; x < end; ++x) {
        Dist near = far;
        if (x >= step)
            near = std::min(near, in[x - step]);
        if (x + step < width)
            near = std::min(near, in[x + step]);
        out[x] = std::min<Dist>(in[x], static_cast<Dist>(std::min(near, limit) + s));
    }
}

template <typename Dist>
void SpreadStep(const Dist* in, Dist* out, size_t width, size_t step, Dist far)
{
    const size_t insideBegin = std::min(step, width);
    const size_t insideEnd = std::max(insideBegin, width > step ? width - step : 0);
    SpreadNearEnds(in, out, width, 0, insideBegin, step, far);
    SpreadInside(in, out, insideBegin, insideEnd, step, far);
    SpreadNearEnds(in, out, width, insideEnd, width, step, far);
}

// Distance along the row to the nearest flagged position, capped at radius + 1,
// written to h. After the steps 1, 2, 4, .., 2^k every distance below 2^(k+1)
// is exact, so the steps stop at the largest power of two not above the radius.
// spare is a scratch row of the same width.
template <typename Dist>
void RowDistance(const unsigned char* flags, Dist* h, Dist* spare, size_t width, Dist radius)
{
    const Dist far = static_cast<Dist>(radius + 1);
    int steps = 0;
    for (size_t step = 1; step <= radius && step < width; step <<= 1) {
        ++steps;
    }
    // Seed so that the last step writes into h.
    Dist* in = steps % 2 == 0 ? h : spare;
    Dist* out = steps % 2 == 0 ? spare : h;
    SeedRow(flags, in, width, far);
    for (size_t step = 1; step <= radius && step < width; step <<= 1) {
        SpreadStep(in, out, width, step, far);
        std::swap(in, out);
    }
}

// d = min(d, neighbour + 1), across a whole row at once.
template <typename Dist>
void TakeNeighbourRow(Dist* __restrict d, const Dist* __restrict neighbour, size_t width, Dist radius)
{
    ForEachInBlocks<size_t>(0, width, [=](size_t x) { d[x] = std::min(d[x], OneFurther(neighbour[x], radius)); });
}

// d = min(h, neighbour + 1), across a whole row at once.
template <typename Dist>
void TakeRowAndNeighbour(Dist* __restrict d, const Dist* __restrict h, const Dist* __restrict neighbour, size_t width,
                         Dist radius)
{
    ForEachInBlocks<size_t>(0, width, [=](size_t x) { d[x] = std::min(h[x], OneFurther(neighbour[x], radius)); });
}

// d = neighbour + 1, for a row without triggers of its own.
template <typename Dist>
void StepFromNeighbourRow(Dist* __restrict d, const Dist* __restrict neighbour, size_t width, Dist radius)
{
    ForEachInBlocks<size_t>(0, width, [=](size_t x) { d[x] = OneFurther(neighbour[x], radius); });
}

template <typename Dist>
void PaintRow(const Dist* __restrict d, unsigned char* __restrict pixels, size_t width, Dist radius, int bytesPerPixel,
              unsigned char value)
{
    if (bytesPerPixel == 1) {
        ForEachInBlocks<size_t>(0, width, [=](size_t x) { pixels[x] = d[x] <= radius ? value : pixels[x]; });
        return;
    }
    // Wider pixels: one memset per run of covered positions.
    const size_t bytes = static_cast<size_t>(bytesPerPixel);
    size_t x = 0;
    while (x < width) {
        while (x < width && d[x] > radius) {
            ++x;
        }
        const size_t first = x;
        while (x < width && d[x] <= radius) {
            ++x;
        }
        if (x > first) {
            memset(pixels + first * bytes, value, (x - first) * bytes);
        }
    }
}

// Per-row bookkeeping of the column sweeps.
enum RowState : unsigned char {
    kHasTrigger = 1,   // the row holds at least one trigger
    kHasDownward = 2,  // the row holds the distance to the triggers at or above it
};

}  // namespace

template <typename Dist>
void DiamondFill::RunWith(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel,
                          unsigned char value)
{
    const size_t w = static_cast<size_t>(m_width);
    const int r = m_radius;
    const Dist radius = static_cast<Dist>(r);
    // Only the rows within the radius of a trigger row are ever written, so the
    // distances are left uninitialised (a vector would clear them all first).
    std::unique_ptr<Dist[]> dist(new Dist[w * static_cast<size_t>(m_height)]);
    std::vector<Dist> spare(w);
    std::vector<unsigned char> flags(w);
    std::vector<unsigned char> state(static_cast<size_t>(m_height), 0);
    // The row distance of the last row with scattered triggers, and its flags:
    // masks repeat rows (a rectangle's sides), and a repeated row reuses it.
    std::vector<Dist> rowDistance(w);
    std::vector<unsigned char> rowDistanceFlags;

    // Downward sweep: the distance to the nearest trigger at or above each row.
    int lastTrigger = -1;
    for (int y = 0; y < m_height; ++y) {
        Dist* row = dist.get() + static_cast<size_t>(y) * w;
        const bool fromAbove = y > 0 && (state[y - 1] & kHasDownward) != 0;
        switch (triggers(y, flags.data())) {
        case Row::All:
            std::fill(row, row + w, Dist(0));
            state[y] = kHasTrigger | kHasDownward;
            lastTrigger = y;
            break;
        case Row::Some:
            if (flags != rowDistanceFlags) {
                RowDistance(flags.data(), rowDistance.data(), spare.data(), w, radius);
                rowDistanceFlags.swap(flags);
                flags.resize(w);
            }
            if (fromAbove) {
                TakeRowAndNeighbour(row, rowDistance.data(), row - w, w, radius);
            } else {
                std::copy(rowDistance.data(), rowDistance.data() + w, row);
            }
            state[y] = kHasTrigger | kHasDownward;
            lastTrigger = y;
            break;
        case Row::None:
            if (fromAbove && y - lastTrigger <= r) {
                StepFromNeighbourRow(row, row - w, w, radius);
                state[y] = kHasDownward;
            }
            break;
        }
    }

    // Upward sweep; a row's distance is final once its lower neighbour is taken in,
    // and it is painted at once.
    int nextTriggerBelow = -1;
    bool belowIsFinal = false;
    for (int y = m_height - 1; y >= 0; --y) {
        Dist* row = dist.get() + static_cast<size_t>(y) * w;
        const bool fromBelow = belowIsFinal && nextTriggerBelow >= 0 && nextTriggerBelow - y <= r;
        if ((state[y] & kHasDownward) != 0) {
            if (fromBelow) {
                TakeNeighbourRow(row, row + w, w, radius);
            }
        } else if (fromBelow) {
            StepFromNeighbourRow(row, row + w, w, radius);
        } else {
            belowIsFinal = false;  // no trigger within the radius of this row
            continue;
        }
        belowIsFinal = true;
        PaintRow(row, bits + static_cast<ptrdiff_t>(y) * pitch, w, radius, bytesPerPixel, value);
        if ((state[y] & kHasTrigger) != 0) {
            nextTriggerBelow = y;
        }
    }
}
