#pragma once
// The black-area mask of a side as the black separation applies it: the
// model's mask file turned upright, scaled to the page, grey, in the page's
// row order and turn, reduced to the pixels where black resin may go. Every
// side of a job with the same file and page layout gets the same mask, so it
// is made once per process while the file stays the same (PreparedFiles).

#include <memory>
#include <string>

#include "Image/BitPlane.h"
#include "Job/ModelTraits.h"

class BlackAreaMask {
public:
    // Whether the mask came out as an 8-bit image of the page's size; one that
    // did not cannot govern the page, and the black separation refuses it.
    bool fits = false;
    BitPlane allowed;

    // Null when the file does not load.
    static std::shared_ptr<const BlackAreaMask> For(const std::string& path, unsigned width, unsigned height,
                                                    row_order_e rowOrder, bool turned);

private:
    static std::shared_ptr<const BlackAreaMask> Make(const std::string& path, unsigned width, unsigned height,
                                                     row_order_e rowOrder, bool turned);
};
