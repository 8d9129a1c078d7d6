#pragma once
// Card previews as PNG files: one composite of each side as the card would
// look, and on request every panel as received, placed on its card side by its
// area command, band position and the model's row order.

#include "cardsim/Decoder.h"
#include "cardsim/Previews.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cardsim {

class PreviewWriter {
public:
    PreviewWriter(Model model, std::string dir, Previews previews = Previews::Cards);

    // Writes the files of every card; returns false when a file could not be written.
    bool write(const DecodeResult& result);
    // Names of the files written, relative to the folder.
    const std::vector<std::string>& files() const { return m_files; }

    static std::string sideName(int side) { return side == 0 ? "front" : "back"; }
    static std::string panelFile(std::size_t card, int side, std::size_t index, const std::string& name);
    static std::string sideFile(std::size_t card, int side);

private:
    bool writePanel(const Panel& panel, const std::string& file);
    bool writeComposite(const Side& side, const std::string& file);
    bool savePng(const std::vector<std::uint8_t>& pixels, int width, int height, int pitch, int bpp,
                 const std::string& file);

    Model m_model;
    std::string m_dir;
    Previews m_previews;
    std::vector<std::string> m_files;
};

}  // namespace cardsim
