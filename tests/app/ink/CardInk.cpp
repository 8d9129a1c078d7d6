// card_ink: measures where a card preview (a PNG of the virtual printer) is
// inked, so that a test can tell a page laid out on the card from one reduced
// into a corner of it or cropped.
//
//   card_ink PREVIEW.png
//
// prints one line of shell-safe key=value pairs:
//   size=656x1016          the preview in pixels
//   ink=X0,Y0,X1,Y1        the box around every inked pixel (inclusive); ink=none
//   width_pct= height_pct= the box's share of the preview's width and height
//   aspect=                the box's width over its height
//   corners=               how many of the box's four corners are inked (a
//                          corner is a square of a tenth of the box's shorter side)
//   bands= band_px=        runs of inked rows separated by blank rows, and the
//                          median height of a run in pixels (a line of text)
// A pixel is inked where its darkest channel is at most 200 (white is 255).
// Exits 1 when the file cannot be read.

#include <FreeImage.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kInkedAtMost = 200;

struct Box {
    int x0, y0, x1, y1;
    bool Empty() const { return x1 < x0; }
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

// Inked pixels, top row first.
class InkMap {
public:
    explicit InkMap(FIBITMAP* rgb) : m_width(FreeImage_GetWidth(rgb)), m_height(FreeImage_GetHeight(rgb))
    {
        m_inked.resize(static_cast<size_t>(m_width) * m_height);
        for (int y = 0; y < m_height; ++y) {
            // FreeImage keeps the bottom row first.
            const BYTE* line = FreeImage_GetScanLine(rgb, m_height - 1 - y);
            for (int x = 0; x < m_width; ++x) {
                const BYTE* dot = line + 3 * x;
                m_inked[static_cast<size_t>(y) * m_width + x] = std::min({dot[0], dot[1], dot[2]}) <= kInkedAtMost;
            }
        }
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool At(int x, int y) const { return m_inked[static_cast<size_t>(y) * m_width + x]; }

    Box Extent() const
    {
        Box box{m_width, m_height, -1, -1};
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (At(x, y)) {
                    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
                }
            }
        }
        return box;
    }

    bool AnyIn(int x0, int y0, int size) const
    {
        for (int y = y0; y < y0 + size; ++y) {
            for (int x = x0; x < x0 + size; ++x) {
                if (At(x, y)) {
                    return true;
                }
            }
        }
        return false;
    }

    int InkedCorners(const Box& box) const
    {
        const int size = std::max(1, std::min(box.Width(), box.Height()) / 10);
        return AnyIn(box.x0, box.y0, size) + AnyIn(box.x1 - size + 1, box.y0, size) +
               AnyIn(box.x0, box.y1 - size + 1, size) + AnyIn(box.x1 - size + 1, box.y1 - size + 1, size);
    }

    // Heights of the runs of inked rows.
    std::vector<int> Bands() const
    {
        std::vector<int> bands;
        int run = 0;
        for (int y = 0; y <= m_height; ++y) {
            if (y < m_height && RowInked(y)) {
                ++run;
            } else if (run > 0) {
                bands.push_back(run);
                run = 0;
            }
        }
        return bands;
    }

private:
    bool RowInked(int y) const
    {
        for (int x = 0; x < m_width; ++x) {
            if (At(x, y)) {
                return true;
            }
        }
        return false;
    }

    int m_width;
    int m_height;
    std::vector<bool> m_inked;
};

int Median(std::vector<int> values)
{
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void Report(const InkMap& ink)
{
    printf("size=%dx%d", ink.Width(), ink.Height());
    const Box box = ink.Extent();
    if (box.Empty()) {
        printf(" ink=none width_pct=0 height_pct=0 aspect=0 corners=0 bands=0 band_px=0\n");
        return;
    }
    const std::vector<int> bands = ink.Bands();
    printf(" ink=%d,%d,%d,%d width_pct=%.1f height_pct=%.1f aspect=%.3f corners=%d bands=%zu band_px=%d\n", box.x0,
           box.y0, box.x1, box.y1, 100.0 * box.Width() / ink.Width(), 100.0 * box.Height() / ink.Height(),
           static_cast<double>(box.Width()) / box.Height(), ink.InkedCorners(box), bands.size(), Median(bands));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: card_ink PREVIEW.png\n");
        return 2;
    }
    FreeImage_Initialise(FALSE);
    int status = 1;
    FIBITMAP* loaded = FreeImage_Load(FreeImage_GetFileType(argv[1], 0), argv[1], 0);
    FIBITMAP* rgb = loaded != nullptr ? FreeImage_ConvertTo24Bits(loaded) : nullptr;
    if (rgb != nullptr) {
        Report(InkMap(rgb));
        status = 0;
    } else {
        fprintf(stderr, "card_ink: cannot read %s\n", argv[1]);
    }
    if (rgb != nullptr) {
        FreeImage_Unload(rgb);
    }
    if (loaded != nullptr) {
        FreeImage_Unload(loaded);
    }
    FreeImage_DeInitialise();
    return status;
}
