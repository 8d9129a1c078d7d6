#pragma once
// Fills, in one image, every position whose Manhattan distance to the nearest
// trigger position is at most a radius: the union of the diamonds of that
// radius around all triggers, clipped to the image.
//
// A plain fill costs 2r^2 + 2r + 1 writes per trigger. This computes the
// city-block distance to the nearest trigger instead, capped at r + 1, which
// separates into a distance along each row followed by a distance along each
// column (d(x, y) = min over rows y' of |y - y'| + h(x, y')). Each step is a
// forward and a backward sweep, the column sweeps run over whole rows at once,
// and each row is painted as soon as its distance is final, so the cost is a
// few operations per pixel whatever the radius.

#include <functional>

class DiamondFill {
public:
    // Fills flags[0..width) with 1 where row y holds a trigger, 0 elsewhere, and
    // returns the number of triggers in the row. It is called for every row, in
    // order, before any pixel is painted.
    using TriggerRow = std::function<int(int y, unsigned char* flags)>;

    DiamondFill(int width, int height, int radius);

    // Paints every byte of each pixel within the radius with value. bits and
    // pitch describe the target image; bytesPerPixel its pixel size.
    void Run(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel,
             unsigned char value);

private:
    template <typename Dist>
    void RunWith(const TriggerRow& triggers, unsigned char* bits, int pitch, int bytesPerPixel,
                 unsigned char value);

    int m_width;
    int m_height;
    int m_radius;
};
