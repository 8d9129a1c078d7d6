#pragma once
// The framed command set: card-handling commands, the status query and the
// panel header travel inside a frame with a magic, a 4-byte command code, a
// data length and two additive checksums. The area commands stay unframed.

#include "Command/Marlo.h"

class TovinMarlo : public Marlo {
public:
    static constexpr int FRAME_HEADER_LEN = 20;
    static const unsigned char m_stCmd[8][4];

    // Gives a frame this command set's next sequence number and renews its
    // header checksum; bytes that are no frame are left alone.
    void SealFrame(unsigned char* data, unsigned long len) override;
    unsigned char NextFrameSequence() const override { return m_nextSequence; }
    void ContinueFrameSequence(unsigned char next) override { m_nextSequence = next; }

    Cmd MakeGetStatus() const override;
    Cmd MakeFeedCard(send_card_type_e source) const override;
    Cmd MakeSendYMCHead(const char* name, unsigned short width, unsigned short height, const unsigned char* data,
                        unsigned long size, unsigned short top, rbn_type_e ribbon, print_type_e printType,
                        print_side_type_e side) const override;
    Cmd MakeReverseCard() const override;
    Cmd MakeOutCard() const override;
    Cmd MakeTransfer() const override;
    Cmd MakeCardType(card_type_e type, unsigned char mode) const override;

    // The frame of command `index` whose data are the dataLen bytes at data and
    // whose payload is the first copyLen of them; empty for an index outside 0..7.
    static Cmd EncodeCMD(const unsigned char* data, unsigned int dataLen, int index, int copyLen,
                         const unsigned char* tag);
    // init plus the sum of the bytes, modulo 65536.
    static unsigned short Normal_Checksum(const unsigned char* data, unsigned int len, short init);
    // CRC-16, polynomial 0x1021, MSB first, no reflection, no final XOR; 0x20 bytes are skipped.
    static unsigned short CRC16_Checksum(const unsigned char* data, unsigned int len, short init);

private:
    static Cmd MakeEmptyDataFrame(int index);

    // Counts from 0 and wraps after 255.
    unsigned char m_nextSequence = 0;
    // The frame of command `index` with copyLen bytes of payload (payloadLen of
    // them from payload, the rest zero); dataLen and dataSum describe all the
    // data of the command, of which the payload is the leading part.
    static Cmd EncodeFrame(int index, unsigned int dataLen, unsigned short dataSum, const unsigned char* payload,
                           unsigned int payloadLen, int copyLen, const unsigned char* tag);
};
