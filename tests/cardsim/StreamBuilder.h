/*
 * Appends printer commands to one growing byte vector through chained calls. Plain commands start
 * with an 8-byte head that holds the length of what follows; framed ones get a 20-byte header with
 * a sequence number and two checksums. The rewritable-card commands are mostly short texts ending
 * in a carriage return. Plain builders append a zeroed block and then patch fields at fixed
 * distances from the end of the vector, so a patch has to come before the next append.
 */
#pragma once
// Builds printer command streams for the tests straight from the byte layouts
// of the command language, so that the decoder is checked against the layouts
// and not against any other code that produces them.

#include <cstdint>
#include <string>
#include <vector>

namespace cardsim_test {

using Bytes = std::vector<std::uint8_t>;

class StreamBuilder {
public:
    // framed switches the commands that have both forms; firstSequence is the number the first
    // frame will carry.
    explicit StreamBuilder(bool framed = false, int firstSequence = 0) : m_framed(framed), m_seq(firstSequence) {}

    Bytes bytes;

    std::size_t size() const { return bytes.size(); }

    // The framed status request has no payload, whereas feed, turn, eject and transfer carry eight
    // zero bytes.
    StreamBuilder& status() { return m_framed ? frame({0x1C, 0x01, 0x02, 0x00}, {}) : header(0x1C, 0x41, 0x50, 16); }
    StreamBuilder& feed() { return m_framed ? frame8({0x1B, 0x02, 0, 0}) : header(0x1B, 0x50, 0, 16); }
    StreamBuilder& turn() { return m_framed ? frame8({0x1B, 0x07, 0, 0}) : header(0x1B, 0x52, 0, 16); }
    StreamBuilder& eject() { return m_framed ? frame8({0x1B, 0x08, 0, 0}) : header(0x1B, 0x45, 0, 16); }
    StreamBuilder& transfer() { return m_framed ? frame8({0x1B, 0x06, 0, 0}) : header(0x1B, 0x54, 0, 16); }
    StreamBuilder& cardType(int mode)
    {
        if (m_framed)
            return frame({0x1B, 0x0A, 0, 0}, {0x54, 0x48, 0x00, 0x4D, 0x44, std::uint8_t(mode), 0, 0});
        header(0x1B, 0x80, 0, 16);
        // The block just appended is 16 bytes long, so this is its byte 13. In the framed form the
        // mode is byte 5 of the payload.
        bytes[bytes.size() - 16 + 13] = std::uint8_t(mode);
        return *this;
    }
    // code 'C' colour, 'M' black, 'K' overlay
    StreamBuilder& area(char code, int x, int y, int w, int h, int mode)
    {
        header(0x1B, std::uint8_t(code), 0, 32);
        // The pointer is taken after header() has appended, as growth can move the vector's
        // storage.
        std::uint8_t* p = &bytes[bytes.size() - 32];
        put16(p + 8, x);
        put16(p + 10, y);
        put16(p + 12, w);
        put16(p + 14, h);
        p[17] = std::uint8_t(mode);
        return *this;
    }
    // One-bit rows fill whole bytes (648 dots take 81, 656 take 82); other depths use a byte per
    // dot, rounded up to a multiple of four (656 stays 656, 1325 becomes 1328).
    static std::size_t rowBytes(int width, int bits) { return bits == 1 ? (width + 7) / 8 : (width + 3) / 4 * 4; }
    static Bytes panelData(int w, int h, int bits, std::uint8_t fill)
    {
        return Bytes(rowBytes(w, bits) * std::size_t(h), fill);
    }
    StreamBuilder& panel(const std::string& name, int w, int h, int top, const Bytes& data, int ribbon = 4)
    {
        Bytes desc(24, 0);
        // The name field has eight bytes: longer names are cut, shorter ones padded with zeros,
        // and a name of exactly eight such as WrBitMap has no terminator.
        for (std::size_t i = 0; i < name.size() && i < 8; ++i)
            desc[i] = std::uint8_t(name[i]);
        desc[8] = 0xFF;
        put16(&desc[9], w);
        put16(&desc[11], h);
        desc[13] = std::uint8_t(ribbon);
        put16(&desc[15], top);
        if (m_framed) {
            // Description and data go into one buffer because the frame's length and data checksum
            // cover both.
            Bytes all;
            all.reserve(desc.size() + data.size());
            all.insert(all.end(), desc.begin(), desc.end());
            all.insert(all.end(), data.begin(), data.end());
            frameHeader({0x1B, 0x05, 0, 0}, all.size(), all);
            bytes.insert(bytes.end(), all.begin(), all.end());
            return *this;
        }
        header(0x1B, 0x44, 0, 32);
        std::uint8_t* p = &bytes[bytes.size() - 32];
        // Replaces the length of 24 that header() wrote for the description alone; a panel of 2624
        // data bytes gets 2648.
        put32(p + 4, 24 + data.size());
        std::copy(desc.begin(), desc.end(), p + 8);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    StreamBuilder& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    StreamBuilder& text(const std::string& s) { return raw(Bytes(s.begin(), s.end())); }
    // Builds a fixed 16-byte block: five bytes of lead, the name from byte 5, zeros, and a
    // carriage return at byte 15. The name may have at most ten characters.
    StreamBuilder& rwCardType(const std::string& name)
    {
        Bytes b(16, 0);
        const std::string lead = "\x1BPrw;";
        std::copy(lead.begin(), lead.end(), b.begin());
        std::copy(name.begin(), name.end(), b.begin() + 5);
        b[15] = 0x0D;
        return raw(b);
    }
    StreamBuilder& rwValue(const std::string& lead8, int value)
    {
        text(lead8 + std::to_string(value) + "\r");
        return *this;
    }
    StreamBuilder& rwMode(bool enter)
    {
        header(0x1C, 0x77, 0x81, 16);
        // Eight bytes from the end of a 16-byte command is the first byte after its head.
        bytes[bytes.size() - 8] = enter ? 3 : 2;
        return *this;
    }
    StreamBuilder& rwData(char which, const Bytes& data)
    {
        // The literal is split because D and b are hex digits and would otherwise be read as part
        // of the \x escape.
        text(std::string("\x1B"
                         "Db;") +
             which + ";2;");
        raw(data);
        bytes.push_back(0x0D);
        return *this;
    }
    // The full rewritable settings block of a VeltoRW card.
    StreamBuilder& veltoRWSettings()
    {
        rwCardType("mblack");
        text("\x1BPmi;F\r");
        text("\x1BPme;a\r");
        rwValue("\x1BPl;k;=;", 10);
        rwValue("\x1BPc;k;=;", 10);
        rwValue("\x1BPs;k;=;", 10);
        rwValue("\x1BPc;e;=;", 10);
        text("\x1BSs\r");
        return text("\x1BSr\r");
    }
    StreamBuilder& brimoSettings()
    {
        // The settings have to sit between entering and leaving the rewritable mode.
        rwMode(true);
        rwCardType("mblack");
        rwValue("\x1BPl;k;=;", 10);
        rwValue("\x1BPc;k;=;", 10);
        rwValue("\x1BPs;k;=;", 10);
        rwValue("\x1BPc;e;=;", 10);
        return rwMode(false);
    }

private:
    static void put16(std::uint8_t* p, std::size_t v)
    {
        // Low byte first: 1016 (0x03F8) becomes F8 03. Bits above the sixteenth are dropped.
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
    }
    static void put32(std::uint8_t* p, std::size_t v)
    {
        put16(p, v & 0xFFFF);
        put16(p + 2, (v >> 16) & 0xFFFF);
    }
    StreamBuilder& header(std::uint8_t lead, std::uint8_t code, std::uint8_t param, std::size_t len)
    {
        Bytes b(len, 0);
        b[0] = lead;
        b[1] = code;
        b[2] = param;
        // The length counts the bytes after the 8-byte head, so a 16-byte command says 8. len must
        // be at least 8.
        put32(&b[4], len - 8);
        return raw(b);
    }
    void frameHeader(const Bytes& code, std::size_t dataLen, const Bytes& data)
    {
        Bytes h(20, 0);
        h[0] = 0xFE;
        h[1] = 0xDC;
        h[2] = 0xBA;
        h[3] = 0x98;
        std::copy(code.begin(), code.end(), h.begin() + 4);
        h[8] = std::uint8_t(m_seq);
        // The number fills one byte and returns to 0 after 255.
        m_seq = (m_seq + 1) & 0xFF;
        put32(&h[12], dataLen);
        unsigned sum = 0;
        // Sums the first 16 bytes, so code, sequence number and length must already be in place.
        // Both checksums keep the low 16 bits of a plain byte sum.
        for (int i = 0; i < 16; ++i)
            sum += h[std::size_t(i)];
        put16(&h[16], sum & 0xFFFF);
        unsigned dsum = 0;
        for (std::uint8_t b : data)
            dsum += b;
        put16(&h[18], dsum & 0xFFFF);
        // Appends the header alone; the caller adds the payload right after it.
        raw(h);
    }
    StreamBuilder& frame(const Bytes& code, const Bytes& payload)
    {
        frameHeader(code, payload.size(), payload);
        return raw(payload);
    }
    StreamBuilder& frame8(const Bytes& code) { return frame(code, Bytes(8, 0)); }

    bool m_framed;
    int m_seq;
};

}  // namespace cardsim_test
