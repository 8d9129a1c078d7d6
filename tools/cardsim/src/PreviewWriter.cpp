#include "PreviewWriter.h"

#include <FreeImage.h>

namespace cardsim {

namespace {

// Maps a canvas pixel to the panel's own card resolution and returns the
// panel's value there (0 outside its band).
int valueAt(const Panel& p, int cx, int cy, int canvasW, int canvasH)
{
    const int px = static_cast<int>(static_cast<long long>(cx) * p.cardWidth / canvasW);
    const int py = static_cast<int>(static_cast<long long>(cy) * p.cardHeight / canvasH);
    return p.pixel(px - p.x, py - p.top);
}

}  // namespace

PreviewWriter::PreviewWriter(Model model, std::string dir) : m_model(model), m_dir(std::move(dir)) {}

std::string PreviewWriter::panelFile(std::size_t card, int side, std::size_t index, const std::string& name)
{
    return "card" + std::to_string(card + 1) + "-" + sideName(side) + "-" + std::to_string(index + 1) + "-" + name +
           ".png";
}

std::string PreviewWriter::sideFile(std::size_t card, int side)
{
    return "card" + std::to_string(card + 1) + "-" + sideName(side) + ".png";
}

void PreviewWriter::compositeSize(int& width, int& height) const
{
    if (m_model == Model::Quessa || m_model == Model::Nimsa) {
        width = 1324;
        height = 2112;
    } else {
        width = m_model == Model::VeltoRW ? rewritableWidth(Model::VeltoRW) : 656;
        height = 1016;
    }
}

bool PreviewWriter::savePng(const std::vector<std::uint8_t>& pixels, int width, int height, int pitch, int bpp,
                            const std::string& file)
{
    FIBITMAP* bmp =
        FreeImage_ConvertFromRawBits(const_cast<BYTE*>(pixels.data()), width, height, pitch, static_cast<unsigned>(bpp),
                                     FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
    if (bmp == nullptr)
        return false;
    const bool ok = FreeImage_Save(FIF_PNG, bmp, (m_dir + "/" + file).c_str(), PNG_DEFAULT) != 0;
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
    int w = 0, h = 0;
    compositeSize(w, h);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 255);  // blue, green, red
    auto scale = [](std::uint8_t& c, int ink) { c = static_cast<std::uint8_t>(c * (255 - ink) / 255); };
    // On a card with a rewritable area the thermal film lies only where the area is
    // erased: the written image shows there and nowhere else.
    const Panel* filmArea = nullptr;
    for (const Panel& p : side.panels) {
        if (p.name == "ErBitMap")
            filmArea = &p;
    }
    for (int pass = 0; pass < 3; ++pass) {
        // Ink panels first, then the erase area, then the written image on top of it.
        for (const Panel& p : side.panels) {
            const int kind = p.name == "ErBitMap" ? 1 : p.name == "WrBitMap" ? 2 : p.name == "OverCort" ? -1 : 0;
            if (kind != pass)
                continue;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int v = valueAt(p, x, y, w, h);
                    if (v == 0 || (kind == 2 && filmArea != nullptr && valueAt(*filmArea, x, y, w, h) == 0))
                        continue;
                    std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                    if (p.name == "Yellow")
                        scale(px[0], v);
                    else if (p.name == "Magenta")
                        scale(px[1], v);
                    else if (p.name == "Cyan")
                        scale(px[2], v);
                    else if (p.name == "Black")
                        scale(px[0], v), scale(px[1], v), scale(px[2], v);
                    else if (kind == 1)
                        px[0] = px[1] = px[2] = 255;
                    else
                        px[0] = 90, px[1] = 40, px[2] = 30;  // written thermal dots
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
            for (std::size_t i = 0; i < side.panels.size(); ++i)
                ok = writePanel(side.panels[i], panelFile(c, side.index, i, side.panels[i].name)) && ok;
            ok = writeComposite(side, sideFile(c, side.index)) && ok;
        }
    }
    return ok;
}

}  // namespace cardsim
