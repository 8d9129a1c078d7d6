#pragma once
// Public interface of the virtual card printer's protocol decoder.
//
// The decoder reads a captured command stream of one of the card printer
// models and judges it byte by byte: every command is recognised from its own
// byte layout (this code shares nothing with the filter's command builders),
// grouped into cards, sides and panels, and every byte that does not fit is
// reported as a violation with its stream offset.
//
//   cardsim::DecodeResult r = cardsim::decode(bytes, cardsim::Model::Velto);
//   EXPECT_TRUE(r.ok);
//   EXPECT_EQ(r.cards[0].summary, (std::vector<std::string>{"feed", ...}));
//   const cardsim::Panel& y = r.cards[0].sides[0].panels[0];   // "Yellow"
//
// Linking the CMake target `cardsim_core` is all a test needs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/ModelTable.h"

namespace cardsim {

enum class CommandKind {
    Status,                // status query; answered with the 40-byte status block
    Feed,                  // "feed"
    Turn,                  // "turn" (reverse card)
    Eject,                 // "eject"
    Transfer,              // "transfer"
    CardType,              // "card type <mode>"
    ColourArea,            // "colour area"
    BlackArea,             // "black area"
    OverlayArea,           // "overlay area"
    Panel,                 // panel header plus its data; summary line is the panel name ("Yellow", ...)
    RWCardType,            // "rewritable card type <name>"
    RWCardInput,           // "rewritable card input <letter>"
    RWCardOutput,          // "rewritable card output <letter>"
    RWPrintTemperature,    // "print temperature <n>"
    RWContrast,            // "contrast <n>"
    RWPrintSpeed,          // "print speed <n>"
    RWErasingTemperature,  // "erasing temperature <n>"
    RWSerialStart,         // "serial start"
    RWCardSurface,         // "card surface"
    RWCardOut,             // "rewritable card out"
    RWImageData,           // "image data" (the write bitmap, 1 bit per pixel)
    RWEraseData,           // "erase data" (the erase bitmap, 1 bit per pixel)
    RWEnter,               // "rewritable enter"
    RWLeave,               // "rewritable leave"
};

struct Command {
    CommandKind kind = CommandKind::Status;
    std::size_t offset = 0;                   // stream offset of the command's first byte
    std::size_t length = 0;                   // bytes taken by the command, panel or image data included
    bool framed = false;                      // sent inside a frame (framed command language)
    int sequence = -1;                        // frame sequence number; -1 when not framed
    bool awaitsReply = false;                 // the filter waits for one reply after it when the job is bidirectional
    int value = 0;                            // card type mode, setting value, dpi mode of an area, ...
    std::string text;                         // rewritable card type name or letter; panel name
    std::string summary;                      // the summary line of this command
    int x = 0, y = 0, width = 0, height = 0;  // area commands: the rectangle
};

// One panel as received, with where it lies on the card.
struct Panel {
    std::string name;             // "Yellow", "Magenta", "Cyan", "Black", "OverCort", "WrBitMap", "ErBitMap"
    int width = 0;                // pixels
    int height = 0;               // rows
    int x = 0;                    // left edge on the card (from the area command; 0 without one)
    int top = 0;                  // first card row of the band, counted from the card's top edge
    int ribbon = 0;               // ribbon type byte of the header (0 for rewritable images)
    int dpiMode = -1;             // resolution mode of the area command; -1 without one
    bool hasArea = false;         // an area command announced this panel
    int bitsPerPixel = 8;         // 8 for ink panels, 1 for the packed rewritable images
    int rowBytes = 0;             // bytes per stored row (4-byte aligned for 8 bits, width/8 rounded up for 1 bit)
    bool bottomRowFirst = false;  // stored rows run from the band's bottom row upwards
    int cardWidth = 0;            // size of the whole card side in this panel's resolution
    int cardHeight = 0;
    std::size_t commandIndex = 0;    // index into DecodeResult::commands
    std::size_t dataOffset = 0;      // stream offset of the first data byte
    std::vector<std::uint8_t> data;  // the data bytes in stored order

    // Value of the pixel at column cx and band row ry (0 = top row of the band),
    // whatever the stored row order: 0 means no ink. For 1-bit images 0 or 1.
    int pixel(int cx, int ry) const;
};

struct Side {
    int index = 0;              // 0 front, 1 back
    std::vector<Panel> panels;  // in the order received
};

struct Card {
    std::size_t offset = 0;            // offset of the command that opened the card
    bool complete = false;             // closed by an eject (or rewritable card out)
    std::vector<Side> sides;           // the front, and the back after a turn
    std::vector<std::string> summary;  // the card's command lines, status queries left out
};

struct Violation {
    std::size_t offset = 0;
    std::string message;  // what was found and what was expected
};

struct DecodeOptions {
    // Sequence number the first frame must carry; -1 accepts any start.
    int firstSequence = 0;
};

struct DecodeResult {
    bool ok = false;  // no violation
    std::vector<Command> commands;
    std::vector<Card> cards;
    std::vector<Violation> violations;
    std::vector<std::string> summary;  // one line per command, whole stream, "status" included
};

DecodeResult decode(const std::vector<std::uint8_t>& bytes, Model model,
                    const DecodeOptions& options = DecodeOptions());
DecodeResult decode(const std::uint8_t* bytes, std::size_t size, Model model,
                    const DecodeOptions& options = DecodeOptions());

}  // namespace cardsim
