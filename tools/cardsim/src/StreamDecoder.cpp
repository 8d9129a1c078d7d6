/*
 * Decodes a printer byte stream that arrives in pieces of any size into commands, panels and
 * violations. feed() appends to m_buf and calls parseOne() until the data runs out; the lead byte
 * picks the parser, which checks the bytes and passes a command to the card builder through
 * emit(). A command that is not fully buffered stays in place and is parsed anew on the next
 * feed(). Wrong bytes in a command of known length are reported and decoding goes on, while a
 * command whose end cannot be told stops it for good. finish() comes last and settles the result.
 */
#include "cardsim/StreamDecoder.h"

#include "CardBuilder.h"

#include <cstdio>
#include <cstring>

namespace cardsim {

namespace {

const std::uint8_t ESC = 0x1B;
const std::uint8_t FS = 0x1C;
const std::uint8_t CR = 0x0D;
const std::size_t kFrameHeader = 20;
const std::size_t kPanelDescription = 24;

// The mask limits the text to four characters, such as 0x1B, which fits the buffer with its
// terminator.
std::string hex(unsigned v)
{
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFFu);
    return s;
}

// Builds the expected bytes of a plain command, all zero beyond the ones set here. Byte 4 holds
// the number of bytes after the first eight, so 16 gives 8 and 32 gives 24. len must be at least
// 8, and callers change bytes that may vary before they compare.
std::vector<std::uint8_t> headerCommand(std::uint8_t lead, std::uint8_t code, std::uint8_t param, std::size_t len)
{
    std::vector<std::uint8_t> v(len, 0);
    v[0] = lead;
    v[1] = code;
    v[2] = param;
    v[4] = static_cast<std::uint8_t>(len - 8);
    return v;
}

bool isInkPanelName(const std::string& n)
{
    return n == "Yellow" || n == "Magenta" || n == "Cyan" || n == "Black" || n == "OverCort";
}

bool isBitmapPanelName(const std::string& n)
{
    return n == "WrBitMap" || n == "ErBitMap";
}

std::size_t panelDataSize(const Panel& p)
{
    return static_cast<std::size_t>(p.height) * static_cast<std::size_t>(p.rowBytes);
}

// Needs the name to be set, since it alone decides the pixel format. Bitmap rows are padded to
// whole bytes and other rows to a multiple of four bytes: a width of 101 gives 13 bytes at 1 bit
// per pixel and 104 at 8 bits. panelDataSize relies on the rowBytes set here.
void setRowBytes(Panel& p)
{
    if (isBitmapPanelName(p.name)) {
        p.bitsPerPixel = 1;
        p.rowBytes = (p.width + 7) / 8;
    } else {
        p.bitsPerPixel = 8;
        p.rowBytes = (p.width + 3) / 4 * 4;
    }
}

// Frame command codes (bytes 4-7 of a frame); index 0 is defined but never sent.
struct FrameCode {
    std::uint8_t code[4];
    CommandKind kind;
    // A code with false here is refused by parseFrame just like one that is not in the table.
    bool used;
};
const FrameCode kFrameCodes[] = {
    {{0x1B, 0x01, 0, 0}, CommandKind::Status, false},   {{0x1B, 0x02, 0, 0}, CommandKind::Feed, true},
    {{0x1B, 0x05, 0, 0}, CommandKind::Panel, true},     {{0x1B, 0x07, 0, 0}, CommandKind::Turn, true},
    {{0x1B, 0x06, 0, 0}, CommandKind::Transfer, true},  {{0x1B, 0x08, 0, 0}, CommandKind::Eject, true},
    {{0x1C, 0x01, 0x02, 0}, CommandKind::Status, true}, {{0x1B, 0x0A, 0, 0}, CommandKind::CardType, true},
};

}  // namespace

// The card builder works on m_result, so both have to live equally long.
StreamDecoder::StreamDecoder(Model model, const DecodeOptions& options)
    : m_model(model), m_options(options), m_cards(new CardBuilder(model, m_result))
{}

// Defaulted here, where CardBuilder.h is included, so that CardBuilder is a complete type at the
// point where m_cards is destroyed.
StreamDecoder::~StreamDecoder() = default;

// Returns how many commands this call added to the result, which is 0 while a long panel is still
// arriving.
std::size_t StreamDecoder::feed(const std::uint8_t* data, std::size_t size)
{
    // After a stop the bytes are only counted, so that finish() still knows the full stream
    // length.
    if (m_stopped) {
        m_base += size;
        return 0;
    }
    m_buf.insert(m_buf.end(), data, data + size);
    const std::size_t before = m_result.commands.size();
    while (available() > 0) {
        const Step s = parseOne();
        if (s == Step::NeedMore)
            break;
        // The rest of the buffer is dropped, but its size moves into m_base first to keep the byte
        // count right.
        if (s == Step::Stop) {
            m_stopped = true;
            m_base += m_buf.size();
            m_buf.clear();
            m_pos = 0;
            break;
        }
    }
    // Consumed bytes are removed once per call and not after each command, so many short commands
    // cost a single move of the remaining data.
    compact();
    return m_result.commands.size() - before;
}

// Leftover bytes are an error only if decoding has not stopped; a stop has already been reported
// by the parser that asked for it. ok is worked out after the card builder has finished, so
// violations added up to then count.
void StreamDecoder::finish()
{
    if (!m_stopped && available() > 0) {
        violation(bytesReceived(), "stream ends inside the command that starts at offset " +
                                       std::to_string(offsetOf(0)) + " (" + std::to_string(available()) +
                                       " bytes of it received)");
    }
    m_cards->finish(bytesReceived());
    m_result.ok = m_result.violations.empty();
}

// Moves m_pos into m_base so that stream offsets do not change: with m_base 100 and m_pos 16, the
// next command starts at 116 before and after. Positions relative to the buffer are void
// afterwards.
void StreamDecoder::compact()
{
    if (m_pos == 0)
        return;
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos));
    m_base += m_pos;
    m_pos = 0;
}

unsigned StreamDecoder::le16(std::size_t rel) const
{
    return static_cast<unsigned>(at(rel)) | (static_cast<unsigned>(at(rel + 1)) << 8);
}

// The low half comes first, so the bytes 78 56 34 12 (hex) read as 0x12345678.
unsigned long StreamDecoder::le32(std::size_t rel) const
{
    return static_cast<unsigned long>(le16(rel)) | (static_cast<unsigned long>(le16(rel + 2)) << 16);
}

void StreamDecoder::violation(std::size_t offset, const std::string& message)
{
    m_result.violations.push_back({offset, message});
    m_result.ok = false;
}

// Steps past the command, so at() and offsetOf() refer to the next one from here on; callers must
// read all they need before the call. The panel is a local of the caller and the pointer is valid
// only during the call.
void StreamDecoder::emit(Command cmd, Panel* panel)
{
    m_pos += cmd.length;
    m_cards->add(std::move(cmd), panel);
}

// Needs at least one byte. 0xFE goes to parseFrame on every model, because a frame sent to a model
// without frames can still be measured and skipped there. An unknown lead byte has no known
// length, so there is no place to resume.
StreamDecoder::Step StreamDecoder::parseOne()
{
    const std::uint8_t lead = at(0);
    if (lead == 0xFE)
        return parseFrame();
    if (lead == ESC)
        return parseEsc();
    if (lead == FS)
        return parseFs();
    violation(offsetOf(0), "unknown lead byte " + hex(lead) + ", expected 0x1B, 0x1C" +
                               (modelRow(m_model).language == CommandLanguage::Framed ? " or a frame (0xFE)" : ""));
    return Step::Stop;
}

// Reports only the first mismatch, which keeps one shifted command from flooding the list. The
// caller must make sure that all compared bytes are buffered, and it decides whether a mismatch
// stops decoding.
bool StreamDecoder::checkFixedBytes(std::size_t rel, const std::vector<std::uint8_t>& expected, const char* what)
{
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (at(rel + i) != expected[i]) {
            violation(offsetOf(rel + i), std::string(what) + ": byte " + std::to_string(i) + " is " + hex(at(rel + i)) +
                                             ", expected " + hex(expected[i]));
            return false;
        }
    }
    return true;
}

// ---- base commands (lead byte ESC) -------------------------------------------------

StreamDecoder::Step StreamDecoder::parseEsc()
{
    // Three bytes are needed because the codes 0x50 and 0x44 each cover two command families that
    // are told apart by the third byte.
    if (available() < 3)
        return Step::NeedMore;
    const std::uint8_t code = at(1);
    switch (code) {
    case 0x50:
        if (at(2) != 0)
            return parseRWSetting();
        return parseFixed(CommandKind::Feed, headerCommand(ESC, 0x50, 0, 16), "feed card command");
    case 0x52:
        return parseFixed(CommandKind::Turn, headerCommand(ESC, 0x52, 0, 16), "reverse card command");
    case 0x45:
        return parseFixed(CommandKind::Eject, headerCommand(ESC, 0x45, 0, 16), "out card command");
    case 0x54:
        return parseFixed(CommandKind::Transfer, headerCommand(ESC, 0x54, 0, 16), "transfer command");
    case 0x80:
        return parseCardType();
    case 0x43:
        return parseArea(CommandKind::ColourArea);
    case 0x4D:
        return parseArea(CommandKind::BlackArea);
    case 0x4B:
        return parseArea(CommandKind::OverlayArea);
    case 0x44:
        if (at(2) == 0x62)
            return parseRWData();
        return parsePanelHeader();
    case 0x53:
        return parseRWAction();
    default:
        violation(offsetOf(1), "unknown command code " + hex(code) + " after ESC");
        return Step::Stop;
    }
}

// Has to be called before emit(), while offset 0 is still the start of this command.
Command StreamDecoder::commandHere(CommandKind kind, std::size_t length) const
{
    Command c;
    c.kind = kind;
    c.offset = offsetOf(0);
    c.length = length;
    return c;
}

// A mismatch does not stop decoding: the length is fixed, so the command is still recorded and the
// next one is found behind it.
StreamDecoder::Step StreamDecoder::parseFixed(CommandKind kind, const std::vector<std::uint8_t>& expected,
                                              const char* what)
{
    if (available() < expected.size())
        return Step::NeedMore;
    checkFixedBytes(0, expected, what);
    Command c = commandHere(kind, expected.size());
    emit(std::move(c));
    return Step::Done;
}

StreamDecoder::Step StreamDecoder::parseCardType()
{
    if (available() < 16)
        return Step::NeedMore;
    std::vector<std::uint8_t> expected = headerCommand(ESC, 0x80, 0, 16);
    const std::uint8_t mode = at(13);
    // A valid mode is copied into the expected bytes. Any other leaves the 0 there, so the
    // comparison reports byte 13, and the command still carries the mode as received.
    if (mode <= 1)
        expected[13] = mode;
    checkFixedBytes(0, expected, "card type command");
    Command c = commandHere(CommandKind::CardType, 16);
    c.value = mode;
    emit(std::move(c));
    return Step::Done;
}

// Bytes 8 to 15 hold the area as four 16-bit values and may be anything, so they are copied into
// the expected bytes before the comparison. The accepted resolution modes depend on the area kind.
StreamDecoder::Step StreamDecoder::parseArea(CommandKind kind)
{
    if (available() < 32)
        return Step::NeedMore;
    std::vector<std::uint8_t> expected = headerCommand(ESC, at(1), 0, 32);
    for (std::size_t i = 8; i < 16; ++i)
        expected[i] = at(i);
    const std::uint8_t mode = at(17);
    const bool modeOk = kind == CommandKind::OverlayArea  ? mode == 1
                        : kind == CommandKind::ColourArea ? (mode == 1 || mode == 2)
                                                          : (mode == 1 || mode == 2 || mode == 4);
    if (modeOk)
        expected[17] = mode;
    else
        violation(offsetOf(17), "resolution mode " + std::to_string(mode) + " is not valid for this area command");
    // With a bad mode the comparison is left out, since expected[17] is still 0 and the same byte
    // could be reported twice.
    if (modeOk)
        checkFixedBytes(0, expected, "area command");
    Command c = commandHere(kind, 32);
    c.x = static_cast<int>(le16(8));
    c.y = static_cast<int>(le16(10));
    c.width = static_cast<int>(le16(12));
    c.height = static_cast<int>(le16(14));
    c.value = mode;
    emit(std::move(c));
    return Step::Done;
}

// Checks the 24-byte panel description at rel (name, 0xFF, width, height,
// ribbon, print type, top, seven zeros) and fills the panel from it.
bool StreamDecoder::checkPanelDescription(std::size_t rel, Panel& panel, std::size_t dataSize)
{
    // A name of eight characters, such as "WrBitMap", fills the field and has no terminator, hence
    // the limit in the loop.
    std::size_t nameLen = 0;
    while (nameLen < 8 && at(rel + nameLen) != 0)
        ++nameLen;
    panel.name.assign(reinterpret_cast<const char*>(&m_buf[m_pos + rel]), nameLen);
    for (std::size_t i = nameLen; i < 8; ++i) {
        if (at(rel + i) != 0) {
            violation(offsetOf(rel + i), "panel name is not zero-padded");
            return false;
        }
    }
    if (!isInkPanelName(panel.name) && !isBitmapPanelName(panel.name)) {
        violation(offsetOf(rel), "unknown panel name \"" + panel.name + "\"");
        return false;
    }
    if (at(rel + 8) != 0xFF) {
        violation(offsetOf(rel + 8), "panel header: byte " + hex(at(rel + 8)) + ", expected 0xFF");
        return false;
    }
    panel.width = static_cast<int>(le16(rel + 9));
    panel.height = static_cast<int>(le16(rel + 11));
    panel.ribbon = at(rel + 13);
    panel.top = static_cast<int>(le16(rel + 15));
    setRowBytes(panel);
    bool ok = true;
    if (panel.ribbon > 23) {
        violation(offsetOf(rel + 13), "ribbon type " + std::to_string(panel.ribbon) + " is outside 0..23");
        ok = false;
    }
    if (at(rel + 14) != 0) {
        violation(offsetOf(rel + 14), "print type " + std::to_string(at(rel + 14)) + ", expected 0");
        ok = false;
    }
    for (std::size_t i = 17; i < 24; ++i) {
        if (at(rel + i) != 0) {
            violation(offsetOf(rel + i), "panel header: byte " + hex(at(rel + i)) + ", expected 0x00");
            ok = false;
            break;
        }
    }
    if (panel.width == 0 || panel.height == 0) {
        violation(offsetOf(rel + 9), "panel \"" + panel.name + "\" has an empty size " + std::to_string(panel.width) +
                                         " x " + std::to_string(panel.height));
        ok = false;
    }
    // For example, a "Black" panel of 101 x 50 needs 104 * 50 = 5200 bytes, and a "WrBitMap" panel
    // of the same size 13 * 50 = 650.
    const std::size_t expectedSize = panelDataSize(panel);
    if (dataSize != expectedSize) {
        violation(offsetOf(rel), "panel \"" + panel.name + "\" announces " + std::to_string(dataSize) +
                                     " data bytes, expected " + std::to_string(expectedSize) + " for " +
                                     std::to_string(panel.width) + " x " + std::to_string(panel.height) +
                                     (panel.bitsPerPixel == 1 ? " at 1 bit per pixel" : " at 8 bits per pixel"));
        ok = false;
    }
    return ok;
}

StreamDecoder::Step StreamDecoder::parsePanelHeader()
{
    if (available() < 32)
        return Step::NeedMore;
    const unsigned long len = le32(4);
    // The length field counts the description and the data. Below 24 the subtraction that follows
    // would wrap to a huge size, and the end of the command would be unknown.
    if (len < kPanelDescription) {
        violation(offsetOf(4), "panel header length field " + std::to_string(len) + " is below 24");
        return Step::Stop;
    }
    const std::size_t dataSize = len - kPanelDescription;
    // Waits for the whole panel before anything else is checked, so parsing it again after more
    // input does not repeat reports. With a length field of 674 the data is 650 bytes and the
    // command 682.
    if (available() < 32 + dataSize)
        return Step::NeedMore;
    if (at(2) != 0)
        violation(offsetOf(2), "print side " + std::to_string(at(2)) + ", expected 0");
    if (at(3) != 0)
        violation(offsetOf(3), "panel header: byte 3 is " + hex(at(3)) + ", expected 0x00");
    Panel panel;
    // The result is not used: the length field already gives the end of the command, so the panel
    // is passed on even when its description is wrong. Its data then has the announced size, which
    // may differ from height times rowBytes.
    checkPanelDescription(8, panel, dataSize);
    panel.dataOffset = offsetOf(32);
    panel.data.assign(m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos + 32),
                      m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos + 32 + dataSize));
    Command c = commandHere(CommandKind::Panel, 32 + dataSize);
    c.text = panel.name;
    c.width = panel.width;
    c.height = panel.height;
    c.y = panel.top;
    emit(std::move(c), &panel);
    return Step::Done;
}

// ---- frames (the framed command language) --------------------------------------------

void StreamDecoder::checkSequence(std::size_t offset, int sequence)
{
    // A negative m_lastSequence means that no frame has been seen yet; firstSequence then applies,
    // and a negative value there accepts any start. Later numbers count up modulo 256, so 0
    // follows 255.
    int expected = m_lastSequence < 0 ? m_options.firstSequence : (m_lastSequence + 1) & 0xFF;
    if (expected >= 0 && sequence != expected)
        violation(offset,
                  "frame sequence number " + std::to_string(sequence) + ", expected " + std::to_string(expected));
    // The received number becomes the new base, so a gap is reported once: in 5, 7, 8 only the 7
    // is.
    m_lastSequence = sequence;
}

// The 20-byte header holds the magic, the code, the sequence number at 8, three tag bytes, the
// data length at 12 and checksums of header and data at 16 and 18. Magic, code and length stop
// decoding when wrong, as the end of the frame depends on them; the other checks only report.
StreamDecoder::Step StreamDecoder::parseFrame()
{
    if (available() < kFrameHeader)
        return Step::NeedMore;
    static const std::vector<std::uint8_t> magic = {0xFE, 0xDC, 0xBA, 0x98};
    if (!checkFixedBytes(0, magic, "frame magic"))
        return Step::Stop;
    const FrameCode* found = nullptr;
    for (const FrameCode& fc : kFrameCodes) {
        if (std::memcmp(fc.code, &m_buf[m_pos + 4], 4) == 0)
            found = &fc;
    }
    if (found == nullptr || !found->used) {
        violation(offsetOf(4),
                  "unknown frame command code " + hex(at(4)) + " " + hex(at(5)) + " " + hex(at(6)) + " " + hex(at(7)));
        return Step::Stop;
    }
    const unsigned long dataLen = le32(12);
    const std::size_t expectedLen = found->kind == CommandKind::Status  ? 0
                                    : found->kind == CommandKind::Panel ? dataLen
                                                                        : 8;
    // A panel frame may have any length from 24 up, a status frame has no data, and the remaining
    // kinds carry exactly 8 bytes.
    if (found->kind == CommandKind::Panel ? dataLen < kPanelDescription : dataLen != expectedLen) {
        violation(offsetOf(12),
                  "frame data length " + std::to_string(dataLen) + ", expected " +
                      (found->kind == CommandKind::Panel ? std::string("at least 24") : std::to_string(expectedLen)));
        return Step::Stop;
    }
    if (available() < kFrameHeader + dataLen)
        return Step::NeedMore;

    if (modelRow(m_model).language != CommandLanguage::Framed)
        violation(offsetOf(0), std::string("framed command on ") + modelName(m_model) + ", which takes no frames");
    // Must stay behind the last wait for input, because it changes m_lastSequence; a frame parsed
    // a second time would otherwise be compared with its own number plus one.
    checkSequence(offsetOf(8), at(8));
    checkFixedBytes(9, {0, 0, 0}, "frame tag");
    // The header checksum is the sum of bytes 0 to 15, the low 16 bits of it, so neither checksum
    // field is part of it. The data checksum is formed the same way over the bytes after the
    // header.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i)
        sum += at(i);
    if ((sum & 0xFFFF) != le16(16))
        violation(offsetOf(16),
                  "frame header checksum " + std::to_string(le16(16)) + ", expected " + std::to_string(sum & 0xFFFF));
    unsigned dataSum = 0;
    for (std::size_t i = 0; i < dataLen; ++i)
        dataSum += at(kFrameHeader + i);
    if ((dataSum & 0xFFFF) != le16(18))
        violation(offsetOf(18),
                  "frame data checksum " + std::to_string(le16(18)) + ", expected " + std::to_string(dataSum & 0xFFFF));

    // Branches off only here, so that panel frames get the sequence and checksum tests too.
    if (found->kind == CommandKind::Panel)
        return parseFramedPanel(dataLen);

    Command c = commandHere(found->kind, kFrameHeader + dataLen);
    c.framed = true;
    c.sequence = at(8);
    if (found->kind == CommandKind::CardType) {
        // Byte 25 is the sixth payload byte and exists because the length was checked to be 8. A
        // mode above 1 is compared with 0 and so reported.
        const std::uint8_t mode = at(25);
        checkFixedBytes(20, {0x54, 0x48, 0x00, 0x4D, 0x44, static_cast<std::uint8_t>(mode <= 1 ? mode : 0), 0, 0},
                        "card type frame payload");
        c.value = mode;
    } else if (dataLen == 8) {
        checkFixedBytes(20, std::vector<std::uint8_t>(8, 0), "frame payload");
    }
    emit(std::move(c));
    return Step::Done;
}

// parseFrame has already checked that dataLen is at least 24 and that the whole frame is buffered.
// The data starts at 20 + 24 = 44, so a dataLen of 674 gives 650 data bytes and a command of 694.
StreamDecoder::Step StreamDecoder::parseFramedPanel(std::size_t dataLen)
{
    const std::size_t dataSize = dataLen - kPanelDescription;
    Panel panel;
    checkPanelDescription(kFrameHeader, panel, dataSize);
    const std::size_t dataStart = kFrameHeader + kPanelDescription;
    panel.dataOffset = offsetOf(dataStart);
    panel.data.assign(m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos + dataStart),
                      m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos + dataStart + dataSize));
    Command c = commandHere(CommandKind::Panel, kFrameHeader + dataLen);
    c.framed = true;
    c.sequence = at(8);
    c.text = panel.name;
    c.width = panel.width;
    c.height = panel.height;
    c.y = panel.top;
    emit(std::move(c), &panel);
    return Step::Done;
}

// ---- lead byte FS: status query and rewritable mode switches ---------------------------

StreamDecoder::Step StreamDecoder::parseFs()
{
    if (available() < 2)
        return Step::NeedMore;
    if (at(1) == 0x41)
        return parseFixed(CommandKind::Status, headerCommand(FS, 0x41, 0x50, 16), "status query");
    if (at(1) == 0x77)
        return parseModeSwitch();
    violation(offsetOf(1), "unknown command code " + hex(at(1)) + " after FS");
    return Step::Stop;
}

StreamDecoder::Step StreamDecoder::parseModeSwitch()
{
    if (available() < 16)
        return Step::NeedMore;
    std::vector<std::uint8_t> expected = headerCommand(FS, 0x77, 0x81, 16);
    const std::uint8_t mode = at(8);
    // Modes other than 2 and 3 are compared with 3 and reported; the command is then recorded as
    // RWEnter, since only 2 selects RWLeave.
    expected[8] = (mode == 2 || mode == 3) ? mode : 3;
    checkFixedBytes(0, expected, "rewritable mode switch");
    Command c = commandHere(mode == 2 ? CommandKind::RWLeave : CommandKind::RWEnter, 16);
    emit(std::move(c));
    return Step::Done;
}

// ---- rewritable settings, actions and data blocks -------------------------------------

StreamDecoder::Step StreamDecoder::parseRWSetting()
{
    // parseEsc has made sure that three bytes are there. The codes 0x6D and 0x63 each stand for
    // two settings and wait for the byte that tells them apart.
    switch (at(2)) {
    case 0x72:
        return parseRWCardTypeName();
    case 0x6D:
        if (available() < 4)
            return Step::NeedMore;
        if (at(3) == 0x69)
            return parseRWLetter(CommandKind::RWCardInput, "card input command", "FMB");
        if (at(3) == 0x65)
            return parseRWLetter(CommandKind::RWCardOutput, "card output command", "am");
        violation(offsetOf(3), "unknown rewritable setting ESC P m " + hex(at(3)));
        return Step::Stop;
    case 0x6C:
        return parseRWValue(CommandKind::RWPrintTemperature, "print temperature command");
    case 0x73:
        return parseRWValue(CommandKind::RWPrintSpeed, "print speed command");
    case 0x63:
        if (available() < 5)
            return Step::NeedMore;
        if (at(4) == 0x65)
            return parseRWValue(CommandKind::RWErasingTemperature, "erasing temperature command");
        return parseRWValue(CommandKind::RWContrast, "contrast command");
    default:
        violation(offsetOf(2), "unknown rewritable setting ESC P " + hex(at(2)));
        return Step::Stop;
    }
}

// Fixed 16 bytes: a five-byte prefix, a name of up to ten characters, zero padding and CR in the
// last byte.
StreamDecoder::Step StreamDecoder::parseRWCardTypeName()
{
    if (available() < 16)
        return Step::NeedMore;
    static const char* const names[] = {"mblack", "mblue", "rblack", "custom1", "custom2", "custom3"};
    checkFixedBytes(0, {ESC, 0x50, 0x72, 0x77, 0x3B}, "rewritable card type command");
    std::size_t n = 0;
    while (5 + n < 15 && at(5 + n) != 0)
        ++n;
    const std::string name(reinterpret_cast<const char*>(&m_buf[m_pos + 5]), n);
    bool known = false;
    for (const char* k : names)
        known = known || name == k;
    if (!known)
        violation(offsetOf(5), "unknown rewritable card type \"" + name + "\"");
    // The name ends at byte 14 at the latest, so the tail has at least one element for the CR. For
    // "mblue" it is six bytes from byte 10: five zeros and the CR.
    std::vector<std::uint8_t> tail(16 - 5 - n, 0);
    tail.back() = CR;
    checkFixedBytes(5 + n, tail, "rewritable card type command");
    Command c = commandHere(CommandKind::RWCardType, 16);
    c.text = name;
    emit(std::move(c));
    return Step::Done;
}

StreamDecoder::Step StreamDecoder::parseRWLetter(CommandKind kind, const char* what, const char* letters)
{
    if (available() < 7)
        return Step::NeedMore;
    checkFixedBytes(4, {0x3B}, what);
    const char letter = static_cast<char>(at(5));
    // Zero needs its own test, because strchr finds the terminator of letters when asked for it.
    if (letter == 0 || std::strchr(letters, letter) == nullptr)
        violation(offsetOf(5), std::string(what) + ": letter " + hex(at(5)) + ", expected one of \"" + letters + "\"");
    checkFixedBytes(6, {CR}, what);
    Command c = commandHere(kind, 7);
    c.text = std::string(1, letter);
    emit(std::move(c));
    return Step::Done;
}

// The value has one or two digits and the length follows from that: "7" and CR make 10 bytes, "15"
// and CR make 11. If the digits are not as expected the end is unknown and decoding stops.
StreamDecoder::Step StreamDecoder::parseRWValue(CommandKind kind, const char* what)
{
    if (available() < 10)
        return Step::NeedMore;
    // 'e' only in the erasing temperature (ESC P c ; e); every other value setting has 'k'.
    const std::uint8_t second = kind == CommandKind::RWErasingTemperature ? 0x65 : 0x6B;
    checkFixedBytes(0, {ESC, 0x50, at(2), 0x3B, second, 0x3B, 0x3D, 0x3B}, what);
    auto isDigit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
    std::size_t len = 0;
    int value = -1;
    if (isDigit(at(8)) && at(9) == CR) {
        len = 10;
        value = at(8) - '0';
    } else if (isDigit(at(8)) && isDigit(at(9))) {
        if (available() < 11)
            return Step::NeedMore;
        len = 11;
        value = (at(8) - '0') * 10 + (at(9) - '0');
        // A two-digit value may not start with 0, so "05" is reported as well as "21".
        if (at(8) == '0' || value > 20)
            violation(offsetOf(8), std::string(what) + ": value \"" + std::string(1, char(at(8))) + char(at(9)) +
                                       "\" is outside 0..20");
        checkFixedBytes(10, {CR}, what);
    } else {
        violation(offsetOf(isDigit(at(8)) ? 9 : 8), std::string(what) + ": expected a digit or CR");
        return Step::Stop;
    }
    Command c = commandHere(kind, len);
    c.value = value;
    emit(std::move(c));
    return Step::Done;
}

StreamDecoder::Step StreamDecoder::parseRWAction()
{
    if (available() < 4)
        return Step::NeedMore;
    CommandKind kind;
    switch (at(2)) {
    case 0x73:
        kind = CommandKind::RWSerialStart;
        break;
    case 0x72:
        kind = CommandKind::RWCardSurface;
        break;
    case 0x65:
        kind = CommandKind::RWCardOut;
        break;
    default:
        violation(offsetOf(2), "unknown rewritable action ESC S " + hex(at(2)));
        return Step::Stop;
    }
    checkFixedBytes(3, {CR}, "rewritable action");
    Command c = commandHere(kind, 4);
    emit(std::move(c));
    return Step::Done;
}

// The block has no length field; its size comes from the card size of the model. A card of 1000 x
// 600 would give 125 * 600 = 75000 data bytes and a command of 75009 with the prefix and the CR.
StreamDecoder::Step StreamDecoder::parseRWData()
{
    if (available() < 8)
        return Step::NeedMore;
    const std::uint8_t which = at(4);
    if (which != 0x6B && which != 0x6F) {
        violation(offsetOf(4), "data block type " + hex(which) + ", expected 'k' (image) or 'o' (erase)");
        return Step::Stop;
    }
    if (!checkFixedBytes(0, {ESC, 0x44, 0x62, 0x3B, which, 0x3B, 0x32, 0x3B}, "rewritable data block"))
        return Step::Stop;
    Panel panel;
    panel.name = which == 0x6B ? "WrBitMap" : "ErBitMap";
    // The write and erase bitmaps cover the whole card.
    panel.width = modelRow(m_model).card.width;
    panel.height = modelRow(m_model).card.height;
    setRowBytes(panel);
    const std::size_t size = panelDataSize(panel);
    if (available() < 8 + size + 1)
        return Step::NeedMore;
    // The closing CR is the only sign that the computed size matches the data. Without it the
    // start of the next command is unknown, so decoding stops.
    if (at(8 + size) != CR) {
        violation(offsetOf(8 + size), "rewritable data block of " + std::to_string(size) +
                                          " bytes is not closed by CR (found " + hex(at(8 + size)) + ")");
        return Step::Stop;
    }
    panel.dataOffset = offsetOf(8);
    panel.data.assign(m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos + 8),
                      m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos + 8 + size));
    Command c = commandHere(which == 0x6B ? CommandKind::RWImageData : CommandKind::RWEraseData, 8 + size + 1);
    c.text = panel.name;
    c.width = panel.width;
    c.height = panel.height;
    emit(std::move(c), &panel);
    return Step::Done;
}

}  // namespace cardsim
