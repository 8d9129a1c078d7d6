#pragma once
// Fills, in one image, every position whose Manhattan distance to the nearest
// trigger position is at most a radius: the union of the diamonds of that
// radius around all triggers, clipped to the image.
//
// A plain fill costs 2r^2 + 2r + 1 writes per trigger. This computes the
// city-block distance to the nearest trigger instead, capped at r + 1, which
// separates into a distance along each row followed by a distance along each
// column (d(x, y) = min over rows y' of |y - y'| + h(x, y')):
// - the row distance h of a row with scattered triggers takes log2(r) + 1
//   whole-row steps (each step doubles the reach), and a row without triggers or
//   made only of triggers costs nothing;
// - the column distance is a downward and an upward sweep over whole rows;
// - rows farther than r from every row with a trigger are neither swept nor
//   painted.
// Each row is painted as soon as its distance is final, so the cost is a few
// vector operations per pixel near the triggers, whatever the radius.

#include <functional>

class DiamondFill {
public:
    // What a row holds: no trigger, triggers at the flagged positions, or a
    // trigger at every position.
    enum class Row {
        None,
        Some,
        All
    };

    // Returns what row y holds; for Row::Some it also fills flags[0..width) with
    // 1 at the triggers and 0 elsewhere. It is called for every row, in order,
    // before any pixel is painted.
    using TriggerRow = std::function<Row(int y, unsigned char* flags)>;

    DiamondFill(int width, int height, int radius);

    // Paints every byte of each pixel within the radius with value. bits and
    // pitch describe the target image; bytesPerPixel its pixel size.
    void Run(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel, unsigned char value);

private:
    template <typename Dist>
    void RunWith(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel, unsigned char value);

    int m_width;
    int m_height;
    int m_radius;
};
