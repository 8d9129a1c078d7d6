/*
 * Builds the bytes of the plain command set and leaves the sending to the caller. Most card and
 * panel commands start from MakeHeaderCmd, which writes ESC, a code byte and, from byte 4, the
 * count of bytes after the 8-byte header; each maker then fills in its own fields. The
 * rewritable-card settings are instead short text commands that end in CR. Bytes that no maker
 * sets rely on Cmd being zeroed. A missing panel name or an unknown rewritable card type gives an
 * empty Cmd, which CmdHandler refuses to send.
 */
#include "Command/Marlo.h"

#include <cstring>

#include "Command/LittleEndian.h"

namespace {

constexpr int HEADER_LEN = 8;
constexpr int SHORT_CMD_LEN = 16;
constexpr int AREA_CMD_LEN = 32;
constexpr int PANEL_HEAD_LEN = 32;
constexpr size_t PANEL_NAME_LEN = 8;
constexpr unsigned char ESC = 0x1B;
constexpr unsigned char CR = 0x0D;

constexpr unsigned char CODE_FEED = 0x50;      // 'P'
constexpr unsigned char CODE_REVERSE = 0x52;   // 'R'
constexpr unsigned char CODE_OUT = 0x45;       // 'E'
constexpr unsigned char CODE_TRANSFER = 0x54;  // 'T'
constexpr unsigned char CODE_CARD_TYPE = 0x80;
constexpr unsigned char CODE_SET_YMC = 0x43;  // 'C'
// The black area is 'M' and the overlay area 'K', not the other way round.
constexpr unsigned char CODE_SET_K = 0x4D;
constexpr unsigned char CODE_SET_O = 0x4B;
constexpr unsigned char CODE_PANEL = 0x44;  // 'D'

constexpr unsigned char MAX_SETTING = 20;
constexpr unsigned char DEFAULT_SETTING = 10;
// Must match the fixed index 8 at which MachineSetting writes its first digit.
constexpr int SETTING_LEAD_LEN = 8;

// ESC 'P' <lead...> <letter> CR, seven bytes in all.
Cmd MakeLetterSetting(const unsigned char (&lead)[5], unsigned char letter)
{
    // Five lead bytes, the letter and the CR.
    Cmd cmd(7);
    memcpy(cmd.Data(), lead, sizeof(lead));
    cmd[5] = letter;
    cmd[cmd.GetLen() - 1] = CR;
    return cmd;
}

// The wire letter of a setting value; 0 for a value without one.
template <size_t N>
unsigned char LetterOf(const unsigned char (&letters)[N], int value)
{
    return value >= 0 && static_cast<size_t>(value) < N ? letters[value] : 0x00;
}

}  // namespace

void Marlo::InitCmdHead(Cmd& cmd) const
{
    if (cmd.IsEmpty())
        return;
    cmd[0] = ESC;
    // A 16-byte command gets 8 here and a 32-byte one 24. Below 8 bytes the field would not fit,
    // so only ESC is written.
    if (cmd.GetLen() >= HEADER_LEN)
        PutUint32(cmd.Data() + 4, static_cast<unsigned long>(cmd.GetLen() - HEADER_LEN));
}

void Marlo::MakeRect(unsigned char* out, unsigned short x, unsigned short y, unsigned short width,
                     unsigned short height) const
{
    if (out == nullptr)
        return;
    PutUint16(out, x);
    PutUint16(out + 2, y);
    PutUint16(out + 4, width);
    PutUint16(out + 6, height);
}

static Cmd MakeHeaderCmd(const Marlo& set, int length, unsigned char code)
{
    Cmd cmd(length);
    set.InitCmdHead(cmd);
    cmd[1] = code;
    return cmd;
}

// Plain commands go out unchanged; CmdHandler calls this for every command without asking which
// set it holds.
void Marlo::SealFrame(unsigned char* /*data*/, unsigned long /*len*/) {}

Cmd Marlo::MakeGetStatus() const
{
    // Starts with 0x1C and not ESC, so InitCmdHead does not fit. Byte 4 is set by hand to the same
    // count it would give for 16 bytes, 8.
    Cmd cmd(SHORT_CMD_LEN);
    cmd[0] = 0x1C;
    cmd[1] = 0x41;  // 'A'
    cmd[2] = 0x50;  // 'P'
    cmd[4] = 0x08;
    return cmd;
}

Cmd Marlo::MakeFeedCard(send_card_type_e source) const
{
    Cmd cmd = MakeHeaderCmd(*this, SHORT_CMD_LEN, CODE_FEED);
    cmd[2] = static_cast<unsigned char>(source);
    return cmd;
}

Cmd Marlo::MakeSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                      dpi_mode_e mode) const
{
    Cmd cmd = MakeHeaderCmd(*this, AREA_CMD_LEN, CODE_SET_YMC);
    MakeRect(cmd.Data() + 8, x, y, width, height);
    // The rectangle fills bytes 8 to 15; byte 16 stays 0.
    cmd[17] = static_cast<unsigned char>(mode);
    return cmd;
}

Cmd Marlo::MakeSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                    dpi_mode_e mode) const
{
    // Only the code byte differs from the YMC area, so a change to the layout in MakeSetYMC
    // reaches the K and O areas too.
    Cmd cmd = MakeSetYMC(x, y, width, height, mode);
    cmd[1] = CODE_SET_K;
    return cmd;
}

Cmd Marlo::MakeSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                    dpi_mode_e mode) const
{
    Cmd cmd = MakeSetYMC(x, y, width, height, mode);
    cmd[1] = CODE_SET_O;
    return cmd;
}

Cmd Marlo::MakeSendYMCHead(const char* name, unsigned short width, unsigned short height, const unsigned char* /*data*/,
                           unsigned long size, unsigned short top, rbn_type_e ribbon, print_type_e printType,
                           print_side_type_e side) const
{
    if (name == nullptr)
        return Cmd(0);
    Cmd cmd = MakeHeaderCmd(*this, PANEL_HEAD_LEN, CODE_PANEL);
    cmd[2] = static_cast<unsigned char>(side);
    // Replaces the 24 that InitCmdHead wrote, because the count must also cover the panel bytes
    // sent after this header: 1000 panel bytes give 1024, stored as 00 04 00 00.
    PutUint32(cmd.Data() + 4, size + (PANEL_HEAD_LEN - HEADER_LEN));
    // The name field is bytes 8 to 15. A shorter name is padded with zeros, a longer one is cut,
    // and one of 8 characters has no terminator.
    memcpy(cmd.Data() + 8, name, strnlen(name, PANEL_NAME_LEN));
    cmd[16] = 0xFF;
    PutUint16(cmd.Data() + 17, width);
    PutUint16(cmd.Data() + 19, height);
    cmd[21] = static_cast<unsigned char>(ribbon);
    cmd[22] = static_cast<unsigned char>(printType);
    PutUint16(cmd.Data() + 23, top);
    return cmd;
}

Cmd Marlo::MakeReverseCard() const
{
    return MakeHeaderCmd(*this, SHORT_CMD_LEN, CODE_REVERSE);
}

Cmd Marlo::MakeOutCard() const
{
    return MakeHeaderCmd(*this, SHORT_CMD_LEN, CODE_OUT);
}

Cmd Marlo::MakeTransfer() const
{
    return MakeHeaderCmd(*this, SHORT_CMD_LEN, CODE_TRANSFER);
}

Cmd Marlo::MakeCardType(card_type_e type, unsigned char mode) const
{
    Cmd cmd = MakeHeaderCmd(*this, SHORT_CMD_LEN, CODE_CARD_TYPE);
    cmd[10] = static_cast<unsigned char>(type);
    cmd[13] = mode;
    return cmd;
}

Cmd Marlo::MakeRWCardType(rw_card_type_e type) const
{
    static const char* const names[] = {"mblack", "mblue", "rblack", "custom1", "custom2", "custom3"};
    static const unsigned char lead[] = {0x1B, 0x50, 0x72, 0x77, 0x3B};  // ESC 'P' "rw;"
    constexpr int length = 16;
    // 16 - 5 - 1 leaves 10 bytes for the name. "mblack" fills bytes 5 to 10, bytes 11 to 14 stay 0
    // and the CR sits in byte 15.
    constexpr size_t maxName = length - sizeof(lead) - 1;

    // A value without a name gives no command: the channel then reports a
    // failure and sends nothing, instead of selecting a card type by guess.
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return Cmd(0);
    Cmd cmd(length);
    memcpy(cmd.Data(), lead, sizeof(lead));
    memcpy(cmd.Data() + sizeof(lead), names[index], strnlen(names[index], maxName));
    cmd[cmd.GetLen() - 1] = CR;
    return cmd;
}

Cmd Marlo::MakeRWCardInput(rw_card_input_e input) const
{
    static const unsigned char lead[5] = {0x1B, 0x50, 0x6D, 0x69, 0x3B};  // ESC 'P' "mi;"
    // Indexed by the enum's numeric value, so the order of the letters has to follow
    // rw_card_input_e.
    static const unsigned char letters[] = {'F', 'M', 'B'};
    return MakeLetterSetting(lead, LetterOf(letters, static_cast<int>(input)));
}

Cmd Marlo::MakeRWCardOutput(rw_card_output_e output) const
{
    static const unsigned char lead[5] = {0x1B, 0x50, 0x6D, 0x65, 0x3B};  // ESC 'P' "me;"
    static const unsigned char letters[] = {'a', 'm'};
    return MakeLetterSetting(lead, LetterOf(letters, static_cast<int>(output)));
}

// Writes the value as one or two decimal digits from index 8 and returns the index after the last
// digit, where the CR belongs. The buffer needs at least 10 bytes. For example, 7 gives "7" and 9,
// 20 gives "20" and 10, and 21 is out of range and gives "10" and 10.
int Marlo::MachineSetting(unsigned char* out, unsigned char value) const
{
    if (out == nullptr)
        return 0;
    if (value > MAX_SETTING)
        value = DEFAULT_SETTING;
    if (value < 10) {
        out[8] = static_cast<unsigned char>('0' + value);
        return 9;
    }
    out[8] = static_cast<unsigned char>('0' + value / 10);
    out[9] = static_cast<unsigned char>('0' + value % 10);
    return 10;
}

// ESC 'P' <c1> ';' <c2> ';' '=' ';' <digits> CR
static Cmd MakeValueSetting(const Marlo& set, unsigned char c1, unsigned char c2, unsigned char value)
{
    unsigned char bytes[SETTING_LEAD_LEN + 2] = {0x1B, 0x50, c1, 0x3B, c2, 0x3B, 0x3D, 0x3B, 0, 0};
    const int crAt = set.MachineSetting(bytes, value);
    // Sized to the digits so that the CR is the last byte: value 7 makes 10 bytes, value 15 makes
    // 11.
    Cmd cmd(crAt + 1);
    memcpy(cmd.Data(), bytes, static_cast<size_t>(crAt));
    cmd[crAt] = CR;
    return cmd;
}

Cmd Marlo::MakePrintTemperature(unsigned char value) const
{
    return MakeValueSetting(*this, 'l', 'k', value);
}

Cmd Marlo::MakeContrast(unsigned char value) const
{
    return MakeValueSetting(*this, 'c', 'k', value);
}

Cmd Marlo::MakePrintSpeed(unsigned char value) const
{
    return MakeValueSetting(*this, 's', 'k', value);
}

Cmd Marlo::MakeErasingTemperature(unsigned char value) const
{
    // Shares its first letter with contrast; only the second, 'e' and not 'k', tells the two
    // commands apart.
    return MakeValueSetting(*this, 'c', 'e', value);
}
