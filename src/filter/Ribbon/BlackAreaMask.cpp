/*
 * Builds the mask that says where black may go on a page and shares it between sides. For looks it
 * up by file and layout, and Make does the work when no prepared mask can be reused.
 */
#include "Ribbon/BlackAreaMask.h"

#include "Image/PreparedFiles.h"
#include "Image/ximage.h"
#include "Ribbon/RbnType.h"

std::shared_ptr<const BlackAreaMask> BlackAreaMask::For(const std::string& path, unsigned width, unsigned height,
                                                        row_order_e rowOrder, bool turned)
{
    static PreparedFiles<BlackAreaMask> prepared;
    // Everything that shapes the result besides the file belongs in this key: 600 x 1000 with row
    // order value 1, turned, gives "600x1000/1/turned".
    const std::string layout = std::to_string(width) + "x" + std::to_string(height) + "/" +
                               std::to_string(static_cast<int>(rowOrder)) + (turned ? "/turned" : "");
    return prepared.Get(path, layout, [&] { return Make(path, width, height, rowOrder, turned); });
}

std::shared_ptr<const BlackAreaMask> BlackAreaMask::Make(const std::string& path, unsigned width, unsigned height,
                                                         row_order_e rowOrder, bool turned)
{
    xImage mask;
    if (!mask.Load(path.c_str(), FIF_BMP, 0)) {
        return nullptr;
    }
    // Turned before the size test, or a sideways mask would be squeezed into the upright page.
    if (mask.GetWidth() > mask.GetHeight()) {
        mask.Rotate(90);
    }
    if (mask.GetWidth() != width || mask.GetHeight() != height) {
        mask.Resample(width, height, FILTER_BOX);
    }
    if (mask.GetBpp() != 8) {
        mask.ToGray();
    }
    // A BMP file stores its bottom line first.
    RbnType::ToRowOrder(mask, ROWS_BOTTOM_LINE_FIRST, rowOrder);
    if (turned) {
        mask.Rotate(180);
    }
    auto made = std::make_shared<BlackAreaMask>();
    // A mask that loads but ends up unusable is still returned, with fits false and nothing
    // allowed; null is kept for a failed load.
    made->fits = !mask.IsEmpty() && mask.GetBpp() == 8 && mask.GetWidth() == width && mask.GetHeight() == height;
    if (made->fits) {
        made->allowed = BitPlane::Where(mask, mask.MaskSetValue());
    }
    return made;
}
