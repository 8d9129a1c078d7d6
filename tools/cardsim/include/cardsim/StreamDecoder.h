#pragma once
// Incremental form of the decoder: bytes are pushed as they arrive (the live
// printer reads them from a pipe) and every command is reported as soon as its
// last byte is in. decode() in Decoder.h is feed() of the whole buffer plus finish().

#include "cardsim/Decoder.h"

#include <memory>

namespace cardsim {

class CardBuilder;

class StreamDecoder {
public:
    explicit StreamDecoder(Model model, const DecodeOptions& options = DecodeOptions());
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Appends bytes and decodes every command that is now complete; returns how
    // many new commands result().commands gained.
    std::size_t feed(const std::uint8_t* data, std::size_t size);
    // End of stream: reports a cut-off command and a card left open.
    void finish();
    // A byte that no command can start with stopped decoding; later bytes are ignored.
    bool stopped() const { return m_stopped; }
    std::size_t bytesReceived() const { return m_base + m_buf.size(); }

    const DecodeResult& result() const { return m_result; }

private:
    enum class Step {
        Done,
        NeedMore,
        Stop
    };

    Step parseOne();
    Step parseFrame();
    Step parseEsc();
    Step parseFs();
    Step parseFixed(CommandKind kind, const std::vector<std::uint8_t>& expected, const char* what);
    Step parseCardType();
    Step parseArea(CommandKind kind);
    Step parsePanelHeader();
    Step parseRWSetting();
    Step parseRWValue(CommandKind kind, const char* what);
    Step parseRWCardTypeName();
    Step parseRWLetter(CommandKind kind, const char* what, const char* letters);
    Step parseRWAction();
    Step parseRWData();
    Step parseModeSwitch();

    Step parseFramedPanel(std::size_t dataLen);
    bool checkPanelDescription(std::size_t at, Panel& panel, std::size_t dataSize);
    bool checkFixedBytes(std::size_t at, const std::vector<std::uint8_t>& expected, const char* what);
    void checkSequence(std::size_t at, int sequence);

    std::size_t available() const { return m_buf.size() - m_pos; }
    std::uint8_t at(std::size_t rel) const { return m_buf[m_pos + rel]; }
    std::size_t offsetOf(std::size_t rel) const { return m_base + m_pos + rel; }
    unsigned le16(std::size_t rel) const;
    unsigned long le32(std::size_t rel) const;
    void violation(std::size_t offset, const std::string& message);
    // A command of this kind and length starting at the current position.
    Command commandHere(CommandKind kind, std::size_t length) const;
    void emit(Command cmd, Panel* panel = nullptr);
    void compact();

    Model m_model;
    DecodeOptions m_options;
    std::vector<std::uint8_t> m_buf;  // bytes not yet consumed, starting at m_base
    std::size_t m_base = 0;           // stream offset of m_buf[0]
    std::size_t m_pos = 0;            // parse position within m_buf
    bool m_stopped = false;
    int m_lastSequence = -1;
    DecodeResult m_result;
    std::unique_ptr<CardBuilder> m_cards;
};

}  // namespace cardsim
