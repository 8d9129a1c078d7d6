// Byte layouts of the command sets, checked byte for byte.

#include "Command/Marlo.h"
#include "Command/TovinMarlo.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the command builders against literal byte strings, without a handler or a channel. The
// main table pairs a call on one of two shared command sets, plain or framed, with the bytes it
// must give, and one loop compares them. Separate tests cover what a literal shows poorly:
// checksums over long data, the number and rectangle writers, and how the area commands build on
// each other. The last tests pin down the Cmd buffer that carries the results, including its
// clamped indexing and deep copies.
const Marlo kBase;
const TovinMarlo kFramed;

// One builder call and its layout in Hex() notation. The call is stored and not its result, so it
// runs inside the loop under the trace of its own case. An empty string stands for a refused
// command, which has to come back as an empty Cmd.
struct CommandCase {
    const char* what;
    std::function<Cmd()> make;
    const char* bytes;
};

const unsigned char kCyanData[4] = {1, 2, 3, 4};

// A frame starts with FE DC BA 98 and has a 20-byte header: the sequence number or tag from byte
// 8, the payload length at 12, the header checksum at 16 and the payload checksum at 18, low bytes
// first. Builders leave the sequence number at 0. For the feed card, 0x32C for the first four
// bytes plus 1B, 02 and 08 gives 0x351, stored as 51 03.
const std::vector<CommandCase>& Cases()
{
    // Built once, on the first call, and returned by reference. The lambdas need no capture
    // because they use objects at namespace scope.
    static const std::vector<CommandCase> cases = {
        // Base set.
        {"status query", [] { return kBase.MakeGetStatus(); }, "1C 41 50 00 08 00 00 00 00*8"},
        {"feed card", [] { return kBase.MakeFeedCard(SEND_CARD_TYPE_0); }, "1B 50 00 00 08 00 00 00 00*8"},
        {"reverse card", [] { return kBase.MakeReverseCard(); }, "1B 52 00 00 08 00 00 00 00*8"},
        {"out card", [] { return kBase.MakeOutCard(); }, "1B 45 00 00 08 00 00 00 00*8"},
        {"transfer", [] { return kBase.MakeTransfer(); }, "1B 54 00 00 08 00 00 00 00*8"},
        {"card type", [] { return kBase.MakeCardType(CARD_TYPE_0, 1); },
         "1B 80 00 00 08 00 00 00 00 00 00 00 00 01 00 00"},
        {"black area uses code M", [] { return kBase.MakeSetK(0, 0, 1016, 648, DPI_300X300); },
         "1B 4D 00 00 18 00 00 00 00 00 00 00 F8 03 88 02 00 01 00*14"},
        {"overlay area uses code K", [] { return kBase.MakeSetO(0x0102, 0x0304, 1016, 648, DPI_300X300); },
         "1B 4B 00 00 18 00 00 00 02 01 04 03 F8 03 88 02 00 01 00*14"},
        {"colour area", [] { return kBase.MakeSetYMC(1, 2, 640, 1012, DPI_300X600); },
         "1B 43 00 00 18 00 00 00 01 00 02 00 80 02 F4 03 00 02 00*14"},
        {"panel header",
         [] {
             // The length counts panel bytes that are not part of the returned header: 658368 + 24
             // = 658392, or 0x0A0BD8, written as D8 0B 0A 00. The null data pointer is accepted
             // here, whereas the framed set returns an empty command for one. The side ends up in
             // byte 2.
             return kBase.MakeSendYMCHead("Magenta", 1016, 648, nullptr, 658368, 0x0102, RBN_YMCKO, PRINT_TYPE_0,
                                          print_side_type_e{1});
         },
         "1B 44 01 00 D8 0B 0A 00 4D 61 67 65 6E 74 61 00 FF F8 03 88 02 04 00 02 01 00*7"},
        {"panel name of 9 characters keeps 8",
         [] { return kBase.MakeSendYMCHead("OverCort9", 1, 2, nullptr, 0, 0, RBN_K, PRINT_TYPE_0, PRINT_SIDE_TYPE_0); },
         "1B 44 00 00 18 00 00 00 4F 76 65 72 43 6F 72 74 FF 01 00 02 00 0A 00 00 00 00*7"},
        {"null panel name",
         [] {
             return kBase.MakeSendYMCHead(nullptr, 1, 1, kCyanData, 4, 0, RBN_YMCKO, PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
         },
         ""},

        // Framed set.
        {"framed status query", [] { return kFramed.MakeGetStatus(); },
         "FE DC BA 98 1C 01 02 00 00 00 00 00 00 00 00 00 4B 03 00 00"},
        {"framed feed card", [] { return kFramed.MakeFeedCard(SEND_CARD_TYPE_0); },
         "FE DC BA 98 1B 02 00 00 00 00 00 00 08 00 00 00 51 03 00 00 00*8"},
        {"framed feed card ignores the source", [] { return kFramed.MakeFeedCard(send_card_type_e{3}); },
         "FE DC BA 98 1B 02 00 00 00 00 00 00 08 00 00 00 51 03 00 00 00*8"},
        {"framed reverse card", [] { return kFramed.MakeReverseCard(); },
         "FE DC BA 98 1B 07 00 00 00 00 00 00 08 00 00 00 56 03 00 00 00*8"},
        {"framed transfer", [] { return kFramed.MakeTransfer(); },
         "FE DC BA 98 1B 06 00 00 00 00 00 00 08 00 00 00 55 03 00 00 00*8"},
        {"framed out card", [] { return kFramed.MakeOutCard(); },
         "FE DC BA 98 1B 08 00 00 00 00 00 00 08 00 00 00 57 03 00 00 00*8"},
        {"framed card type", [] { return kFramed.MakeCardType(CARD_TYPE_0, 1); },
         "FE DC BA 98 1B 0A 00 00 00 00 00 00 08 00 00 00 59 03 2E 01 54 48 00 4D 44 01 00 00"},
        {"framed panel header",
         [] {
             // Length and payload checksum cover the panel bytes although the frame ends before
             // them: 24 + 4 = 0x1C, and the 24 header bytes sum to 1043, plus 1 + 2 + 3 + 4 gives
             // 1053 = 0x041D.
             return kFramed.MakeSendYMCHead("Cyan", 1016, 648, kCyanData, 4, 0, RBN_YMCKO, PRINT_TYPE_0,
                                            PRINT_SIDE_TYPE_0);
         },
         "FE DC BA 98 1B 05 00 00 00 00 00 00 1C 00 00 00 68 03 1D 04 "
         "43 79 61 6E 00 00 00 00 FF F8 03 88 02 04 00 00 00 00*7"},
        {"framed panel header does not carry the side",
         [] {
             // The expected bytes equal those of the previous case although the side is 1 here,
             // whereas the plain set puts the side into its header.
             return kFramed.MakeSendYMCHead("Cyan", 1016, 648, kCyanData, 4, 0, RBN_YMCKO, PRINT_TYPE_0,
                                            print_side_type_e{1});
         },
         "FE DC BA 98 1B 05 00 00 00 00 00 00 1C 00 00 00 68 03 1D 04 "
         "43 79 61 6E 00 00 00 00 FF F8 03 88 02 04 00 00 00 00*7"},
        {"framed set keeps the unframed black area", [] { return kFramed.MakeSetK(0, 0, 1016, 648, DPI_300X300); },
         "1B 4D 00 00 18 00 00 00 00 00 00 00 F8 03 88 02 00 01 00*14"},
        {"framed panel header without panel bytes",
         [] {
             return kFramed.MakeSendYMCHead("Cyan", 1, 1, nullptr, 4, 0, RBN_YMCKO, PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
         },
         ""},
        {"frame index 8", [] { return TovinMarlo::EncodeCMD(nullptr, 0, 8, 0, nullptr); }, ""},
        {"frame index -1", [] { return TovinMarlo::EncodeCMD(nullptr, 0, -1, 0, nullptr); }, ""},
        {"frame with a tag and a short payload",
         [] {
             // Four of the five tag bytes are copied to byte 8, as the tag length says. The length
             // field and the checksum 0x30 = 0x10 + 0x20 count the two real payload bytes; the two
             // zeros after them are padding and appear in neither.
             static const unsigned char data[2] = {0x10, 0x20};
             return TovinMarlo::EncodeCMD(data, 2, 0, 4, reinterpret_cast<const unsigned char*>("ABCDE"));
         },
         "FE DC BA 98 1B 01 00 00 41 42 43 44 02 00 00 00 54 04 30 00 10 20 00 00"},

        // Rewritable-card settings.
        {"print temperature 5", [] { return kBase.MakePrintTemperature(5); }, "1B 50 6C 3B 6B 3B 3D 3B 35 0D"},
        {"print speed 15", [] { return kBase.MakePrintSpeed(15); }, "1B 50 73 3B 6B 3B 3D 3B 31 35 0D"},
        {"contrast 20", [] { return kBase.MakeContrast(20); }, "1B 50 63 3B 6B 3B 3D 3B 32 30 0D"},
        {"contrast 21 falls back to 10", [] { return kBase.MakeContrast(21); }, "1B 50 63 3B 6B 3B 3D 3B 31 30 0D"},
        {"contrast 255 falls back to 10", [] { return kBase.MakeContrast(255); }, "1B 50 63 3B 6B 3B 3D 3B 31 30 0D"},
        {"erasing temperature 0", [] { return kBase.MakeErasingTemperature(0); }, "1B 50 63 3B 65 3B 3D 3B 30 0D"},
        {"card type custom1", [] { return kBase.MakeRWCardType(RW_CARD_CUSTOM1); },
         "1B 50 72 77 3B 63 75 73 74 6F 6D 31 00 00 00 0D"},
        {"card type mblack", [] { return kBase.MakeRWCardType(RW_CARD_MBLACK); },
         "1B 50 72 77 3B 6D 62 6C 61 63 6B 00 00 00 00 0D"},
        {"card type custom3", [] { return kFramed.MakeRWCardType(RW_CARD_CUSTOM3); },
         "1B 50 72 77 3B 63 75 73 74 6F 6D 33 00 00 00 0D"},
        {"card type without a name", [] { return kBase.MakeRWCardType(rw_card_type_e{6}); }, ""},
        {"card type -1", [] { return kBase.MakeRWCardType(rw_card_type_e{-1}); }, ""},
        {"card input 0", [] { return kBase.MakeRWCardInput(RW_INPUT_0); }, "1B 50 6D 69 3B 46 0D"},
        {"card input 2", [] { return kBase.MakeRWCardInput(RW_INPUT_2); }, "1B 50 6D 69 3B 42 0D"},
        {"card input 3", [] { return kBase.MakeRWCardInput(rw_card_input_e{3}); }, "1B 50 6D 69 3B 00 0D"},
        {"card output 0", [] { return kBase.MakeRWCardOutput(RW_OUTPUT_0); }, "1B 50 6D 65 3B 61 0D"},
        {"card output 1", [] { return kBase.MakeRWCardOutput(RW_OUTPUT_1); }, "1B 50 6D 65 3B 6D 0D"},
        {"card output 2", [] { return kBase.MakeRWCardOutput(rw_card_output_e{2}); }, "1B 50 6D 65 3B 00 0D"},
    };
    return cases;
}

}  // namespace

// Also compares IsEmpty() with the expected text, so a refused command is told apart from a buffer
// that merely holds zeros.
TEST(CommandBytes, EveryCommandMatchesItsLayout)
{
    for (const CommandCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const Cmd cmd = c.make();
        EXPECT_EQ(BytesOf(cmd), Hex(c.bytes));
        EXPECT_EQ(cmd.IsEmpty(), std::string(c.bytes).empty());
    }
}

// Overrides the colour area in a derived set and expects the black and overlay areas to show the
// change. They therefore have to obtain their bytes through the virtual MakeSetYMC and replace
// just the code in byte 1.
TEST(CommandBytes, AreaCommandsFollowAnOverriddenColourArea)
{
    struct Shifted : Marlo {
        Cmd MakeSetYMC(unsigned short x, unsigned short y, unsigned short w, unsigned short h,
                       dpi_mode_e mode) const override
        {
            Cmd cmd = Marlo::MakeSetYMC(x, y, w, h, mode);
            // Marks the last byte of the 32-byte command, which is zero in the plain layout, so
            // the mark can only come from this override.
            cmd[31] = 0x77;
            return cmd;
        }
    } shifted;
    const Cmd k = shifted.MakeSetK(0, 0, 1, 1, DPI_300X300);
    const Cmd o = shifted.MakeSetO(0, 0, 1, 1, DPI_300X300);
    EXPECT_EQ(k.Data()[1], 0x4D);
    EXPECT_EQ(k.Data()[31], 0x77);
    EXPECT_EQ(o.Data()[1], 0x4B);
    EXPECT_EQ(o.Data()[31], 0x77);
}

// Uses more than 65535 panel bytes, so a length or loop counter cut to 16 bits would show. The
// returned frame still has 44 bytes, 20 of frame header and 24 of panel header.
TEST(CommandBytes, FramedPanelHeaderSumsEveryPanelByte)
{
    std::vector<unsigned char> panel(70000, 0xFF);
    const Cmd frame = kFramed.MakeSendYMCHead("Yellow", 1016, 648, panel.data(), panel.size(), 0, RBN_YMCKO,
                                              PRINT_TYPE_0, PRINT_SIDE_TYPE_0);
    ASSERT_EQ(frame.GetLen(), 44);
    // Puts the little-endian length together by hand. The top byte is widened before its shift so
    // that it cannot run into the sign bit of an int.
    const unsigned long dataLen = frame.Data()[12] | frame.Data()[13] << 8 | frame.Data()[14] << 16 |
                                  static_cast<unsigned long>(frame.Data()[15]) << 24;
    EXPECT_EQ(dataLen, 70000u + 24u);
    // A byte sum can be added up in parts and reduced at the end. The panel contributes 70000 *
    // 255 = 17850000, which leaves 0x5E90 modulo 65536, and the 24 header bytes are added to that.
    const unsigned int expectedSum = (TovinMarlo::Normal_Checksum(frame.Data() + 20, 24, 0) + 70000u * 0xFF) & 0xFFFF;
    EXPECT_EQ(frame.Data()[18] | frame.Data()[19] << 8, static_cast<int>(expectedSum));
}

// The byte sum at lengths around its internal block size and past a 16-bit
// wrap, over bytes that differ by position, against a plain running sum.
TEST(CommandBytes, ByteSumMatchesARunningSumAtEveryKindOfLength)
{
    std::vector<unsigned char> bytes(70001);
    // Since 131 * 256 is a multiple of 256, the first term alone would repeat every 256 bytes. The
    // i / 256 term shifts each such stretch, so bytes taken from the wrong stretch change the sum.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + i / 256);
    for (unsigned int len : {0u, 1u, 31u, 32u, 33u, 64u, 95u, 1000u, 70001u}) {
        // The second start value is 16 below the wrap, so even short inputs pass through the
        // overflow. At length 0 the start value itself has to come back.
        for (short init : {short{0}, static_cast<short>(0xFFF0)}) {
            unsigned short expected = static_cast<unsigned short>(init);
            for (unsigned int i = 0; i < len; ++i)
                expected = static_cast<unsigned short>(expected + bytes[i]);
            EXPECT_EQ(TovinMarlo::Normal_Checksum(bytes.data(), len, init), expected) << "length " << len;
        }
    }
}

// Checks known results and the effect of the start value. For the byte sum it is simply added, so
// 0xFFFF acts as -1 modulo 65536.
TEST(CommandBytes, Checksums)
{
    const std::vector<uint8_t> head = Hex("FE DC BA 98 1C 01 02 00 05 00 00 00 00 00 00 00");
    EXPECT_EQ(TovinMarlo::Normal_Checksum(head.data(), 16, 0), 0x0350);
    EXPECT_EQ(TovinMarlo::Normal_Checksum(head.data(), 16, 0x10), 0x0360);
    const std::vector<uint8_t> ff(300, 0xFF);
    EXPECT_EQ(TovinMarlo::Normal_Checksum(ff.data(), 300, 0), (300 * 0xFF) & 0xFFFF);
    EXPECT_EQ(TovinMarlo::Normal_Checksum(ff.data(), 300, static_cast<short>(0xFFFF)), (300 * 0xFF - 1) & 0xFFFF);

    const auto* abc = reinterpret_cast<const unsigned char*>("abc");
    const auto* spaced = reinterpret_cast<const unsigned char*>("a bc");
    EXPECT_EQ(TovinMarlo::CRC16_Checksum(abc, 3, 0), 0x9DD6);
    EXPECT_EQ(TovinMarlo::CRC16_Checksum(abc, 3, static_cast<short>(0xFFFF)), 0x514A);
    // The space is left out of the CRC: four bytes with a space in the middle give the same result
    // as the three letters, for both start values.
    EXPECT_EQ(TovinMarlo::CRC16_Checksum(spaced, 4, 0), 0x9DD6);
    EXPECT_EQ(TovinMarlo::CRC16_Checksum(spaced, 4, static_cast<short>(0xFFFF)), 0x514A);
}

// MachineSetting writes the value as decimal text from index 8 and returns the index after the
// last digit, where the settings commands place their closing 0D. The limit is 20; 21 and 200 are
// written as 10.
TEST(CommandBytes, MachineSettingDigits)
{
    struct DigitCase {
        unsigned char value;
        int crAt;
        const char* digits;
    };
    for (const DigitCase& c : {DigitCase{0, 9, "0"}, DigitCase{9, 9, "9"}, DigitCase{10, 10, "10"},
                               DigitCase{20, 10, "20"}, DigitCase{21, 10, "10"}, DigitCase{200, 10, "10"}}) {
        SCOPED_TRACE(static_cast<int>(c.value));
        unsigned char out[12];
        // A filler that is neither a digit nor zero, so a stray write or a terminating zero next
        // to the digits is noticed.
        memset(out, 0xAA, sizeof(out));
        ASSERT_EQ(kBase.MachineSetting(out, c.value), c.crAt);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 8), static_cast<size_t>(c.crAt - 8)), c.digits);
        EXPECT_EQ(out[c.crAt], 0xAA) << "nothing written past the digits";
        EXPECT_EQ(out[7], 0xAA) << "nothing written before them";
    }
    // A null buffer gives 0, which cannot be mistaken for a position, as the digits start at 8.
    EXPECT_EQ(kBase.MachineSetting(nullptr, 5), 0);
}

// Each rectangle value is stored as 16 bits, low byte first, so four of them fill 8 bytes and the
// last two filler bytes must survive.
TEST(CommandBytes, RectAndHeaderWriters)
{
    unsigned char out[10];
    memset(out, 0xAA, sizeof(out));
    kBase.MakeRect(out, 0x1234, 0xFFFF, 0, 0x0A0B);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), Hex("34 12 FF FF 00 00 0B 0A AA AA"));
    kBase.MakeRect(nullptr, 1, 2, 3, 4);  // must not crash

    // Long enough to need a second length byte: 300 - 8 = 292 = 0x124, stored as 24 01. The code
    // and the byte after it are set beforehand and must not be cleared by InitCmdHead.
    Cmd cmd(300);
    cmd[1] = 0x11;
    cmd[2] = 0x22;
    kBase.InitCmdHead(cmd);
    EXPECT_EQ(std::vector<uint8_t>(cmd.Data(), cmd.Data() + 8), Hex("1B 11 22 00 24 01 00 00"));
}

// Zero and negative lengths give the same empty buffer, with length 0 and a null pointer. Copying
// such a buffer has to work as well, because refused commands are returned this way.
TEST(CmdBuffer, EmptyLengths)
{
    for (int length : {0, -5}) {
        Cmd cmd(length);
        EXPECT_TRUE(cmd.IsEmpty());
        EXPECT_EQ(cmd.GetLen(), 0);
        EXPECT_EQ(cmd.Data(), nullptr);
        EXPECT_TRUE(Cmd(cmd).IsEmpty());
    }
}

// An index outside the buffer is moved to the nearest end and no error is raised. On 7 bytes both
// 7 and 100 land on index 6, so the second write replaces the first, and -1 lands on index 0. A
// wrong offset in a builder therefore overwrites an end byte.
TEST(CmdBuffer, IndexIsClampedToTheBuffer)
{
    Cmd cmd(7);
    EXPECT_EQ(BytesOf(cmd), Hex("00*7"));
    cmd[7] = 0x11;
    EXPECT_EQ(cmd.Data()[6], 0x11);
    cmd[100] = 0x22;
    EXPECT_EQ(cmd.Data()[6], 0x22);
    cmd[-1] = 0x33;
    EXPECT_EQ(cmd.Data()[0], 0x33);
    EXPECT_EQ(BytesOf(cmd), Hex("33 00 00 00 00 00 22"));
}

// Changes a copy and an assigned object and expects the source to keep its bytes, which a shared
// buffer would not allow.
TEST(CmdBuffer, CopiesAreDeep)
{
    Cmd original(4);
    original[0] = 1;
    Cmd copy(original);
    copy[0] = 2;
    // Starts with a different length on purpose. Assignment has to take over the length as well;
    // if it stayed at 1, the write to index 1 would be clamped to index 0.
    Cmd assigned(1);
    assigned = original;
    assigned[1] = 3;
    EXPECT_EQ(BytesOf(original), Hex("01 00 00 00"));
    EXPECT_EQ(BytesOf(copy), Hex("02 00 00 00"));
    EXPECT_EQ(BytesOf(assigned), Hex("01 03 00 00"));
    EXPECT_NE(copy.Data(), original.Data());
}
