#pragma once
// The plain forms of xImage::CombiMask and xImage::EnlargeWhite: one diamond
// fill per triggering pixel, exactly as the operations are defined. They cost
// O(r^2) per trigger and serve as the reference the fast forms are checked
// and measured against; the filter itself uses the xImage members.

class xImage;

class MaskReference {
public:
    static bool CombiMask(xImage& image, xImage* mask, int radius, unsigned char value);
    static bool EnlargeWhite(xImage& image, int radius, unsigned char value);
};
