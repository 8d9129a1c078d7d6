#include "PreviewWriter.h"

#include <FreeImage.h>

#include <memory>

namespace cardsim {

namespace {

// A panel laid on the composite canvas: for every canvas column and row, the
// panel's own column and band row there (-1 outside its band), worked out once
// so that the canvas is walked without a division per dot.
class PanelOnCanvas {
public:
    PanelOnCanvas(const Panel& panel, int canvasW, int canvasH)
        : m_panel(panel), m_columns(axis(canvasW, panel.cardWidth, panel.x, panel.width)),
          m_rows(axis(canvasH, panel.cardHeight, panel.top, panel.height))
    {}

    bool coversRow(int cy) const { return m_rows[cy] >= 0; }
    // The panel's value at a canvas dot (0 outside its band: no ink).
    int valueAt(int cx, int cy) const
    {
        const int column = m_columns[cx];
        return column < 0 || m_rows[cy] < 0 ? 0 : m_panel.pixel(column, m_rows[cy]);
    }

private:
    // Canvas position c lies at c * cardSize / canvasSize on the panel's card;
    // the band starts at `start` there and is `length` long.
    static std::vector<int> axis(int canvasSize, int cardSize, int start, int length)
    {
        std::vector<int> positions(static_cast<std::size_t>(canvasSize), -1);
        for (int c = 0; c < canvasSize; ++c) {
            const int onCard = static_cast<int>(static_cast<long long>(c) * cardSize / canvasSize);
            if (onCard >= start && onCard - start < length)
                positions[static_cast<std::size_t>(c)] = onCard - start;
        }
        return positions;
    }

    const Panel& m_panel;
    std::vector<int> m_columns;
    std::vector<int> m_rows;
};

// What a panel lays on the composite.
enum class Paint {
    Yellow,
    Magenta,
    Cyan,
    Black,
    Overlay,  // clear varnish: not shown
    Erased,   // the erased area of the thermal film
    Written,  // the written thermal dots
};

Paint paintOf(const std::string& name)
{
    if (name == "Yellow")
        return Paint::Yellow;
    if (name == "Magenta")
        return Paint::Magenta;
    if (name == "Cyan")
        return Paint::Cyan;
    if (name == "OverCort")
        return Paint::Overlay;
    if (name == "ErBitMap")
        return Paint::Erased;
    if (name == "WrBitMap")
        return Paint::Written;
    return Paint::Black;
}

// The pass of the composite a panel is laid in: inks, then the erased area, then
// the written image on it; the overlay in none.
int passOf(Paint paint)
{
    switch (paint) {
    case Paint::Overlay:
        return -1;
    case Paint::Erased:
        return 1;
    case Paint::Written:
        return 2;
    default:
        return 0;
    }
}

void absorb(std::uint8_t& channel, int ink)
{
    channel = static_cast<std::uint8_t>(channel * (255 - ink) / 255);
}

// Lays a panel value on one dot, stored blue, green, red.
void lay(Paint paint, int value, std::uint8_t* dot)
{
    switch (paint) {
    case Paint::Yellow:
        absorb(dot[0], value);
        break;
    case Paint::Magenta:
        absorb(dot[1], value);
        break;
    case Paint::Cyan:
        absorb(dot[2], value);
        break;
    case Paint::Black:
        absorb(dot[0], value), absorb(dot[1], value), absorb(dot[2], value);
        break;
    case Paint::Erased:
        dot[0] = dot[1] = dot[2] = 255;
        break;
    case Paint::Written:
        dot[0] = 90, dot[1] = 40, dot[2] = 30;
        break;
    case Paint::Overlay:
        break;
    }
}

}  // namespace

bool previewsFromName(const std::string& name, Previews& previews)
{
    if (name == "none")
        previews = Previews::None;
    else if (name == "cards")
        previews = Previews::Cards;
    else if (name == "panels")
        previews = Previews::CardsAndPanels;
    else
        return false;
    return true;
}

PreviewWriter::PreviewWriter(Model model, std::string dir, Previews previews)
    : m_model(model), m_dir(std::move(dir)), m_previews(previews)
{}

std::string PreviewWriter::panelFile(std::size_t card, int side, std::size_t index, const std::string& name)
{
    return "card" + std::to_string(card + 1) + "-" + sideName(side) + "-" + std::to_string(index + 1) + "-" + name +
           ".png";
}

std::string PreviewWriter::sideFile(std::size_t card, int side)
{
    return "card" + std::to_string(card + 1) + "-" + sideName(side) + ".png";
}

bool PreviewWriter::savePng(const std::vector<std::uint8_t>& pixels, int width, int height, int pitch, int bpp,
                            const std::string& file)
{
    FIBITMAP* bmp =
        FreeImage_ConvertFromRawBits(const_cast<BYTE*>(pixels.data()), width, height, pitch, static_cast<unsigned>(bpp),
                                     FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
    if (bmp == nullptr)
        return false;
    // The fastest compression: previews are made for every job, and smaller files are not worth the time.
    const bool ok = FreeImage_Save(FIF_PNG, bmp, (m_dir + "/" + file).c_str(), PNG_Z_BEST_SPEED) != 0;
    FreeImage_Unload(bmp);
    if (ok)
        m_files.push_back(file);
    return ok;
}

bool PreviewWriter::writePanel(const Panel& panel, const std::string& file)
{
    const int w = panel.cardWidth > 0 ? panel.cardWidth : panel.width;
    const int h = panel.cardHeight > 0 ? panel.cardHeight : panel.height;
    const int pitch = (w + 3) / 4 * 4;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(pitch) * h, 255);
    for (int ry = 0; ry < panel.height; ++ry) {
        const int cy = panel.top + ry;
        if (cy < 0 || cy >= h)
            continue;
        for (int rx = 0; rx < panel.width; ++rx) {
            const int cx = panel.x + rx;
            if (cx < 0 || cx >= w)
                continue;
            const int v = panel.pixel(rx, ry);
            grey[static_cast<std::size_t>(cy) * pitch + cx] =
                static_cast<std::uint8_t>(panel.bitsPerPixel == 1 ? (v ? 0 : 255) : 255 - v);
        }
    }
    return savePng(grey, w, h, pitch, 8, file);
}

bool PreviewWriter::writeComposite(const Side& side, const std::string& file)
{
    // The card side at the model's base resolution.
    const int w = modelRow(m_model).card.width;
    const int h = modelRow(m_model).card.height;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 255);  // blue, green, red
    // On a card with a rewritable area the thermal film lies only where the area is
    // erased: the written image shows there and nowhere else.
    const Panel* erased = nullptr;
    for (const Panel& p : side.panels) {
        if (p.name == "ErBitMap")
            erased = &p;
    }
    const std::unique_ptr<PanelOnCanvas> filmArea = erased ? std::make_unique<PanelOnCanvas>(*erased, w, h) : nullptr;
    for (int pass = 0; pass < 3; ++pass) {
        // Ink panels first, then the erase area, then the written image on top of it.
        for (const Panel& p : side.panels) {
            const Paint paint = paintOf(p.name);
            if (passOf(paint) != pass)
                continue;
            const PanelOnCanvas panel(p, w, h);
            for (int y = 0; y < h; ++y) {
                if (!panel.coversRow(y))
                    continue;
                for (int x = 0; x < w; ++x) {
                    const int v = panel.valueAt(x, y);
                    if (v == 0 || (paint == Paint::Written && filmArea && filmArea->valueAt(x, y) == 0))
                        continue;
                    lay(paint, v, &rgb[(static_cast<std::size_t>(y) * w + x) * 3]);
                }
            }
        }
    }
    return savePng(rgb, w, h, w * 3, 24, file);
}

bool PreviewWriter::write(const DecodeResult& result)
{
    bool ok = true;
    for (std::size_t c = 0; c < result.cards.size(); ++c) {
        for (const Side& side : result.cards[c].sides) {
            if (m_previews == Previews::CardsAndPanels) {
                for (std::size_t i = 0; i < side.panels.size(); ++i)
                    ok = writePanel(side.panels[i], panelFile(c, side.index, i, side.panels[i].name)) && ok;
            }
            if (m_previews != Previews::None)
                ok = writeComposite(side, sideFile(c, side.index)) && ok;
        }
    }
    return ok;
}

}  // namespace cardsim
