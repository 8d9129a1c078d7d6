/*
 * Builds command streams for several card printer models and checks what the decoder makes of
 * them: summaries, cards, sides, panels and pixels for sound streams, the offset and reason of the
 * first violation for corrupt ones. StreamBuilder produces the bytes, so its own output is first
 * compared with fixed sequences, on which the other tests rely. Most streams go whole through
 * cardsim::decode; the last test hands one to StreamDecoder in pieces, calls finish and expects
 * the same summary.
 */
#include "StreamBuilder.h"

#include "cardsim/Decoder.h"
#include "cardsim/StreamDecoder.h"

#include <gtest/gtest.h>

using cardsim::DecodeResult;
using cardsim::Model;
using cardsim_test::Bytes;
using cardsim_test::StreamBuilder;
using Lines = std::vector<std::string>;

namespace {

// One byte per pixel, all set to v.
Bytes colour(int w, int h, std::uint8_t v = 255)
{
    return StreamBuilder::panelData(w, h, 8, v);
}
// One bit per pixel over a fixed 1016 rows: at width 648 a row has 81 bytes and the image 81 *
// 1016 = 82296.
Bytes bitmap(int w, std::uint8_t v)
{
    return StreamBuilder::panelData(w, 1016, 1, v);
}

// One line per violation, shown when an expectation fails; empty when there are none.
std::string describe(const DecodeResult& r)
{
    std::string s;
    for (const auto& v : r.violations)
        s += std::to_string(v.offset) + ": " + v.message + "\n";
    return s;
}

}  // namespace

// The test builder itself reproduces the documented bytes of the command language.
TEST(StreamBuilderTest, ReproducesDocumentedBytes)
{
    // A framed builder whose first sequence number is 5, seen at byte 8. Bytes 16 and 17 hold the
    // sum of the first 16 bytes, low byte first: 848 is 0x0350, stored as 0x50, 0x03.
    StreamBuilder nimsa(true, 5);
    nimsa.status();
    EXPECT_EQ(nimsa.bytes, (Bytes{0xFE, 0xDC, 0xBA, 0x98, 0x1C, 0x01, 0x02, 0x00, 0x05, 0,
                                  0,    0,    0,    0,    0,    0,    0x50, 0x03, 0x00, 0x00}));
    // With a payload, bytes 18 and 19 hold its sum in the same way: 0x54 + 0x48 + 0x4D + 0x44 +
    // 0x01 is 302, or 0x012E, stored as 0x2E, 0x01.
    StreamBuilder cardType(true, 0);
    cardType.cardType(1);
    EXPECT_EQ(cardType.bytes, (Bytes{0xFE, 0xDC, 0xBA, 0x98, 0x1B, 0x0A, 0,    0,    0,    0,    0,    0,    0x08, 0, 0,
                                     0,    0x59, 0x03, 0x2E, 0x01, 0x54, 0x48, 0x00, 0x4D, 0x44, 0x01, 0x00, 0x00}));
    StreamBuilder cyan(true, 0);
    // Byte 12 carries the payload length: 0x1C is 28, the 4 pixel bytes and 24 bytes that describe
    // the panel.
    cyan.panel("Cyan", 1016, 648, 0, Bytes{1, 2, 3, 4});
    const Bytes cyanHead(cyan.bytes.begin(), cyan.bytes.begin() + 20);
    EXPECT_EQ(cyanHead,
              (Bytes{0xFE, 0xDC, 0xBA, 0x98, 0x1B, 0x05, 0, 0, 0, 0, 0, 0, 0x1C, 0, 0, 0, 0x68, 0x03, 0x1D, 0x04}));
    // Unframed, a command has an 8-byte header with the payload length at byte 4: 0x18 is 24,
    // hence 32 bytes in all. Sizes are stored low byte first, 1016 as 0xF8, 0x03 and 648 as 0x88,
    // 0x02.
    StreamBuilder setK;
    setK.area('M', 0, 0, 1016, 648, 1);
    Bytes expected{0x1B, 0x4D, 0, 0, 0x18, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x03, 0x88, 0x02, 0x00, 0x01};
    expected.resize(32, 0);
    EXPECT_EQ(setK.bytes, expected);
}

TEST(DecoderTest, VeltoDuplexCardWithPanelsOnBothSides)
{
    StreamBuilder s;
    s.status().feed();
    s.area('C', 0, 0, 656, 1016, 1).panel("Yellow", 656, 1016, 0, colour(656, 1016));
    s.panel("Cyan", 656, 1016, 0, colour(656, 1016));
    s.area('M', 0, 0, 656, 1016, 1).panel("Black", 656, 1016, 0, colour(656, 1016));
    s.area('K', 0, 0, 656, 1016, 1).panel("OverCort", 656, 1016, 0, colour(656, 1016, 200));
    s.turn();
    // Black band of rows 100..101; stored bottom row first: stored row 0 is card row 101.
    Bytes band = colour(656, 2, 0);
    std::fill(band.begin(), band.begin() + 656, 255);
    s.area('M', 0, 100, 656, 2, 1).panel("Black", 656, 2, 100, band);
    s.eject().status();

    const DecodeResult r = cardsim::decode(s.bytes, Model::Velto);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.summary, (Lines{"status", "feed", "colour area", "Yellow", "Cyan", "black area", "Black",
                                "overlay area", "OverCort", "turn", "black area", "Black", "eject", "status"}));
    ASSERT_EQ(r.cards.size(), 1u);
    const cardsim::Card& card = r.cards[0];
    EXPECT_TRUE(card.complete);
    // The status commands around the card count in the stream's summary but not in the card's,
    // which runs from feed to eject.
    EXPECT_EQ(card.summary.front(), "feed");
    EXPECT_EQ(card.summary.back(), "eject");
    ASSERT_EQ(card.sides.size(), 2u);
    ASSERT_EQ(card.sides[0].panels.size(), 4u);
    EXPECT_EQ(card.sides[0].panels[3].name, "OverCort");
    const cardsim::Panel& black = card.sides[1].panels.at(0);
    EXPECT_EQ(black.top, 100);
    EXPECT_EQ(black.height, 2);
    EXPECT_TRUE(black.hasArea);
    EXPECT_EQ(black.dpiMode, 1);
    // Panel rows count from the band's own top, not the card's: row 1 is card row 101, which was
    // stored first.
    EXPECT_EQ(black.pixel(10, 1), 255);  // bottom row of the band
    EXPECT_EQ(black.pixel(10, 0), 0);
    EXPECT_TRUE(r.commands[1].awaitsReply);
    EXPECT_EQ(r.commands.back().kind, cardsim::CommandKind::Status);
}

TEST(DecoderTest, QuessaSimplexCardFramedByCardTypes)
{
    StreamBuilder s;
    Bytes yellow = colour(1324, 3, 0);
    yellow[0] = 9;  // first stored row is the band's top row on this model
    s.feed().cardType(0).panel("Yellow", 1324, 3, 50, yellow).panel("Black", 1324, 2112, 0, colour(1324, 2112));
    s.transfer().eject().cardType(1);
    const DecodeResult r = cardsim::decode(s.bytes, Model::Quessa);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.cards.at(0).summary,
              (Lines{"feed", "card type 0", "Yellow", "Black", "transfer", "eject", "card type 1"}));
    const cardsim::Panel& y = r.cards[0].sides[0].panels[0];
    EXPECT_FALSE(y.hasArea);
    EXPECT_EQ(y.pixel(0, 0), 9);
    // The card height is that of the whole card, although this band has just 3 rows.
    EXPECT_EQ(y.cardHeight, 2112);
}

TEST(DecoderTest, NimsaFramesAcrossTheSequenceWrap)
{
    StreamBuilder s(true, 0);
    // These frames use up the numbers 0 to 249, so the card's own frames cross the limit of one
    // byte: the turn gets 255 and the Cyan panel after it 0.
    for (int i = 0; i < 250; ++i)
        s.status();
    s.feed().cardType(0).panel("Magenta", 1324, 10, 0, colour(1324, 10));
    s.area('K', 0, 0, 656, 1016, 1).panel("OverCort", 656, 1016, 0, colour(656, 1016, 200));
    s.transfer().turn().panel("Cyan", 1324, 4, 7, colour(1324, 4)).transfer().eject().cardType(1).status();
    const DecodeResult r = cardsim::decode(s.bytes, Model::Nimsa);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.cards.at(0).summary, (Lines{"feed", "card type 0", "Magenta", "overlay area", "OverCort", "transfer",
                                            "turn", "Cyan", "transfer", "eject", "card type 1"}));
    // The feed has number 250 and ten more frames follow it, the unframed area taking no number;
    // 260 wraps to 4.
    EXPECT_EQ(r.commands.back().sequence, (250 + 10) & 0xFF);
    EXPECT_FALSE(r.commands[253].framed);  // the overlay area travels unframed
}

TEST(DecoderTest, VeltoRWCardAndBrimoDuplexCard)
{
    StreamBuilder rw;
    // This card has neither feed nor eject: the rewritable card type opens it and the closing text
    // is decoded as "rewritable card out".
    rw.veltoRWSettings().rwData('k', bitmap(648, 0x80)).rwData('o', bitmap(648, 0xFF)).text("\x1BSe\r");
    const DecodeResult r = cardsim::decode(rw.bytes, Model::VeltoRW);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.cards.at(0).summary,
              (Lines{"rewritable card type mblack", "card input F", "card output a", "print temperature 10",
                     "contrast 10", "print speed 10", "erasing temperature 10", "serial start", "card surface",
                     "image data", "erase data", "rewritable card out"}));
    const cardsim::Panel& write = r.cards[0].sides[0].panels.at(0);
    EXPECT_EQ(write.name, "WrBitMap");
    EXPECT_EQ(write.data.size(), 82296u);
    // 0x80 sets only the highest bit of each byte, which is the leftmost of its eight pixels.
    EXPECT_EQ(write.pixel(0, 0), 1);
    EXPECT_EQ(write.pixel(1, 0), 0);
    EXPECT_FALSE(r.commands[0].awaitsReply);

    StreamBuilder b;
    b.feed().area('C', 0, 0, 656, 1016, 2).panel("Yellow", 656, 1016, 0, colour(656, 1016));
    b.brimoSettings()
        .panel("WrBitMap", 656, 1016, 0, bitmap(656, 1), 0)
        .panel("ErBitMap", 656, 1016, 0, bitmap(656, 2), 0);
    b.turn().brimoSettings().panel("WrBitMap", 656, 1016, 0, bitmap(656, 1), 0);
    b.panel("ErBitMap", 656, 1016, 0, bitmap(656, 2), 0).eject();
    const DecodeResult rb = cardsim::decode(b.bytes, Model::Brimo);
    ASSERT_TRUE(rb.ok) << describe(rb);
    EXPECT_EQ(rb.cards.at(0).sides.size(), 2u);
    // The colour area was sent with 2 as its last argument, and the card height is twice the
    // panel's 1016 rows.
    EXPECT_EQ(rb.cards[0].sides[0].panels[0].cardHeight, 2032);
    EXPECT_EQ(rb.cards[0].sides[1].panels.size(), 2u);
    EXPECT_EQ(rb.cards[0].summary[3], "rewritable enter");
}

// A faulty stream with the offset its first violation must carry and a part of the message
// expected there.
struct Corruption {
    const char* name;
    Model model;
    Bytes stream;
    std::size_t offset;
    const char* reason;
};

// Each block builds its stream from scratch. Where "at" is used, it is taken just before the
// faulty command, so the expected offset does not depend on the length of the commands ahead of
// it.
std::vector<Corruption> corruptions()
{
    std::vector<Corruption> list;
    {
        StreamBuilder s(true);
        s.feed();
        s.bytes[16] ^= 1;
        list.push_back({"bad header checksum", Model::Nimsa, s.bytes, 16, "header checksum"});
    }
    {
        StreamBuilder s(true);
        s.feed().cardType(0);
        const std::size_t at = s.size();
        s.panel("Yellow", 1324, 2, 0, colour(1324, 2));
        // The header checksum does not cover the payload and still matches, so the violation falls
        // on the data checksum at byte 18 of the frame.
        s.bytes[at + 60] ^= 0x40;  // one panel byte changed after the frame was built
        list.push_back({"bad data checksum", Model::Nimsa, s.bytes, at + 18, "data checksum"});
    }
    {
        StreamBuilder s(true);
        s.status().status();
        const std::size_t at = s.size();
        // The two status frames took 0 and 1. A separate builder starting at 3 makes a feed that
        // is sound in itself, so only its sequence number, at byte 8, is wrong.
        StreamBuilder skip(true, 3);
        skip.feed();
        s.raw(skip.bytes);
        list.push_back({"wrong sequence number", Model::Nimsa, s.bytes, at + 8, "sequence number 3, expected 2"});
    }
    {
        StreamBuilder s;
        s.feed().area('C', 0, 0, 656, 1016, 1).panel("Yellow", 656, 1016, 0, colour(656, 1016));
        s.bytes.resize(s.size() - 1000);
        // The size is read after the cut, as the violation belongs at the end of the stream and
        // not at the start of the panel.
        list.push_back({"truncated panel", Model::Velto, s.bytes, s.size(), "stream ends inside the command"});
    }
    {
        StreamBuilder s;
        s.feed();
        const std::size_t at = s.size();
        s.raw({0x1B, 0x99, 0, 0, 8, 0, 0, 0});
        list.push_back({"unknown code", Model::Velto, s.bytes, at + 1, "unknown command code 0x99"});
    }
    {
        StreamBuilder s;
        s.feed().area('C', 0, 0, 656, 10, 1);
        const std::size_t at = s.size();
        // The area asks for 656 * 10 = 6560 bytes and the panel brings 656 * 9 = 5904. The whole
        // eject behind it shows that the stream was not merely cut short.
        s.panel("Cyan", 656, 10, 0, colour(656, 9)).eject();
        list.push_back({"size not matching geometry", Model::Velto, s.bytes, at + 8, "expected 6560"});
    }
    {
        StreamBuilder s;
        s.feed().area('C', 0, 0, 655, 2, 1);
        const std::size_t at = s.size();
        // A row of 655 pixels takes 656 bytes, so two rows need 1312, while 1310 are given.
        s.panel("Cyan", 655, 2, 0, Bytes(655 * 2, 1)).eject();  // rows must be padded to 4 bytes
        list.push_back({"unpadded rows", Model::Velto, s.bytes, at + 8, "expected 1312"});
    }
    {
        StreamBuilder s;
        s.veltoRWSettings();
        const std::size_t at = s.size();
        Bytes shortImage = bitmap(648, 0);
        shortImage.pop_back();
        s.rwData('k', shortImage).rwData('o', bitmap(648, 0)).text("\x1BSe\r");
        // The image is one byte short, so its CR comes early, and the place where the CR is due, 8
        // + 82296 bytes into the command, already belongs to the next one.
        list.push_back({"image block too short", Model::VeltoRW, s.bytes, at + 8 + 82296, "not closed by CR"});
    }
    {
        StreamBuilder s;
        s.feed();
        const std::size_t at = s.size();
        s.panel("Black", 656, 10, 0, colour(656, 10)).eject();
        list.push_back({"panel without area", Model::Velto, s.bytes, at, "without its black area"});
    }
    {
        StreamBuilder s;
        s.feed().cardType(0).eject();
        const std::size_t at = s.size();
        s.feed();
        // The second feed is well formed; it is reported because this model's card is not finished
        // until card type 1 follows the eject.
        list.push_back({"missing card type 1", Model::Quessa, s.bytes, at, "expected card type 1"});
    }
    {
        StreamBuilder s(true);
        list.push_back({"frame on velto", Model::Velto, s.feed().bytes, 0, "framed command on velto"});
    }
    {
        StreamBuilder s;
        s.feed().turn();
        list.push_back({"card not ejected", Model::Pellor, s.bytes, s.size(), "stream ends inside the card"});
    }
    {
        StreamBuilder s;
        s.feed().eject();
        // The feed fills bytes 0 to 15, which makes offset 18 byte 2 of the eject.
        s.bytes[18] = 1;  // a byte of the eject command that must be 0
        list.push_back({"stray byte", Model::Sarvo, s.bytes, 18, "byte 2 is 0x01, expected 0x00"});
    }
    {
        StreamBuilder s;
        // 21 is the first value above the limit. The card type takes 16 bytes and the setting's
        // text 8, so the value sits at offset 24.
        s.rwCardType("mblack").rwValue("\x1BPl;k;=;", 21);
        list.push_back({"setting out of range", Model::VeltoRW, s.bytes, 24, "outside 0..20"});
    }
    {
        StreamBuilder s;
        // The setting starts at offset 16 and its letter is byte 4, hence offset 20; 0x78 is 'x'
        // and 0x6B is 'k'.
        s.rwCardType("mblack").rwValue("\x1BPc;x;=;", 5);  // neither contrast ('k') nor erasing ('e')
        list.push_back({"unknown value setting letter", Model::VeltoRW, s.bytes, 20, "byte 4 is 0x78, expected 0x6B"});
    }
    return list;
}

TEST(DecoderTest, CorruptStreamsAreReportedAtTheRightOffset)
{
    for (const Corruption& c : corruptions()) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = cardsim::decode(c.stream, c.model);
        EXPECT_FALSE(r.ok);
        ASSERT_FALSE(r.violations.empty());
        // Only the first violation is compared, since one fault can bring others after it: a cut
        // command also leaves its card open.
        EXPECT_EQ(r.violations[0].offset, c.offset) << describe(r);
        EXPECT_NE(r.violations[0].message.find(c.reason), std::string::npos) << describe(r);
    }
}

// Bytes arriving in pieces decode to the same commands as the whole stream.
TEST(DecoderTest, IncrementalFeedMatchesWholeStream)
{
    StreamBuilder s(true);
    s.status().feed().cardType(0).panel("Yellow", 1324, 30, 0, colour(1324, 30)).transfer().eject().cardType(1);
    cardsim::StreamDecoder d(Model::Nimsa);
    std::size_t commands = 0;
    // The panel alone has 1324 * 30 = 39720 bytes and so spans many pieces; min shortens the last
    // one. The values feed returns add up to the number of commands in the stream.
    for (std::size_t i = 0; i < s.size(); i += 777)
        commands += d.feed(&s.bytes[i], std::min<std::size_t>(777, s.size() - i));
    d.finish();
    EXPECT_TRUE(d.result().ok) << describe(d.result());
    EXPECT_EQ(commands, 7u);
    EXPECT_EQ(d.result().summary, cardsim::decode(s.bytes, Model::Nimsa).summary);
}
