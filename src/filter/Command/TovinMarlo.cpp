#include "Command/TovinMarlo.h"

#include <cstring>

#include "Command/LittleEndian.h"

namespace {

constexpr unsigned char FRAME_MAGIC[4] = {0xFE, 0xDC, 0xBA, 0x98};
constexpr int CODE_OFFSET = 4;
constexpr int TAG_OFFSET = 8;
// The sequence number takes the first byte of the tag.
constexpr int SEQUENCE_OFFSET = TAG_OFFSET;
constexpr size_t TAG_LEN = 4;
constexpr int DATA_LEN_OFFSET = 12;
constexpr int HEAD_SUM_OFFSET = 16;
constexpr int DATA_SUM_OFFSET = 18;
constexpr int SUMMED_HEAD_LEN = 16;

constexpr int SHORT_PAYLOAD_LEN = 8;
constexpr int PANEL_DESC_LEN = 24;
constexpr int BASE_PANEL_DESC_OFFSET = 8;

enum frame_index_e {
    FRAME_FEED = 1,
    FRAME_PANEL = 2,
    FRAME_REVERSE = 3,
    FRAME_TRANSFER = 4,
    FRAME_OUT = 5,
    FRAME_STATUS = 6,
    FRAME_CARD_TYPE = 7,
    FRAME_COUNT = 8,
};

}  // namespace

const unsigned char TovinMarlo::m_stCmd[8][4] = {
    {0x1B, 0x01, 0x00, 0x00}, {0x1B, 0x02, 0x00, 0x00},  // feed card
    {0x1B, 0x05, 0x00, 0x00},                            // panel header
    {0x1B, 0x07, 0x00, 0x00},                            // reverse card
    {0x1B, 0x06, 0x00, 0x00},                            // transfer
    {0x1B, 0x08, 0x00, 0x00},                            // out card
    {0x1C, 0x01, 0x02, 0x00},                            // get status
    {0x1B, 0x0A, 0x00, 0x00},                            // card type
};

// The sum wraps at 65536, so it may be split into lanes that each wrap on
// their own and are added up at the end. Panels run to megabytes: lanes over
// blocks of fixed length are what the compiler turns into vector additions.
unsigned short TovinMarlo::Normal_Checksum(const unsigned char* data, unsigned int len, short init)
{
    unsigned short sum = static_cast<unsigned short>(init);
    if (data == nullptr)
        return sum;
    constexpr size_t LANES = 32;
    unsigned short lanes[LANES] = {};
    size_t i = 0;
    for (; i + LANES <= len; i += LANES) {
        for (size_t k = 0; k < LANES; ++k)
            lanes[k] = static_cast<unsigned short>(lanes[k] + data[i + k]);
    }
    for (; i < len; ++i)
        sum = static_cast<unsigned short>(sum + data[i]);
    for (unsigned short lane : lanes)
        sum = static_cast<unsigned short>(sum + lane);
    return sum;
}

unsigned short TovinMarlo::CRC16_Checksum(const unsigned char* data, unsigned int len, short init)
{
    unsigned short crc = static_cast<unsigned short>(init);
    if (data == nullptr)
        return crc;
    for (unsigned int i = 0; i < len; ++i) {
        if (data[i] == 0x20)
            continue;
        crc = static_cast<unsigned short>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<unsigned short>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

Cmd TovinMarlo::EncodeCMD(const unsigned char* data, unsigned int dataLen, int index, int copyLen,
                          const unsigned char* tag)
{
    if (index < 0 || index >= FRAME_COUNT)
        return Cmd(0);
    // The payload is a leading part of the data: never copy beyond what the caller holds.
    if (copyLen < 0)
        copyLen = 0;
    const unsigned int payloadLen =
        data == nullptr ? 0u : (static_cast<unsigned int>(copyLen) < dataLen ? copyLen : dataLen);
    const unsigned short dataSum = data == nullptr ? 0 : Normal_Checksum(data, dataLen, 0);
    return EncodeFrame(index, dataLen, dataSum, data, payloadLen, copyLen, tag);
}

Cmd TovinMarlo::EncodeFrame(int index, unsigned int dataLen, unsigned short dataSum, const unsigned char* payload,
                            unsigned int payloadLen, int copyLen, const unsigned char* tag)
{
    unsigned char header[FRAME_HEADER_LEN] = {};
    memcpy(header, FRAME_MAGIC, sizeof(FRAME_MAGIC));
    memcpy(header + CODE_OFFSET, m_stCmd[index], sizeof(m_stCmd[index]));
    if (tag != nullptr)
        memcpy(header + TAG_OFFSET, tag, strnlen(reinterpret_cast<const char*>(tag), TAG_LEN));
    PutUint32(header + DATA_LEN_OFFSET, dataLen);
    PutUint16(header + HEAD_SUM_OFFSET, Normal_Checksum(header, SUMMED_HEAD_LEN, 0));
    PutUint16(header + DATA_SUM_OFFSET, dataSum);

    Cmd cmd(copyLen + FRAME_HEADER_LEN);
    memcpy(cmd.Data(), header, sizeof(header));
    if (payloadLen > 0)
        memcpy(cmd.Data() + FRAME_HEADER_LEN, payload, payloadLen);
    return cmd;
}

void TovinMarlo::SealFrame(unsigned char* data, unsigned long len)
{
    if (data == nullptr || len < FRAME_HEADER_LEN || memcmp(data, FRAME_MAGIC, sizeof(FRAME_MAGIC)) != 0)
        return;
    data[SEQUENCE_OFFSET] = m_nextSequence++;
    PutUint16(data + HEAD_SUM_OFFSET, Normal_Checksum(data, SUMMED_HEAD_LEN, 0));
}

Cmd TovinMarlo::MakeEmptyDataFrame(int index)
{
    const unsigned char payload[SHORT_PAYLOAD_LEN] = {};
    return EncodeCMD(payload, sizeof(payload), index, sizeof(payload), nullptr);
}

Cmd TovinMarlo::MakeGetStatus() const
{
    return EncodeCMD(nullptr, 0, FRAME_STATUS, 0, nullptr);
}

// The frame does not carry the card source.
Cmd TovinMarlo::MakeFeedCard(send_card_type_e /*source*/) const
{
    return MakeEmptyDataFrame(FRAME_FEED);
}

Cmd TovinMarlo::MakeReverseCard() const
{
    return MakeEmptyDataFrame(FRAME_REVERSE);
}

Cmd TovinMarlo::MakeOutCard() const
{
    return MakeEmptyDataFrame(FRAME_OUT);
}

Cmd TovinMarlo::MakeTransfer() const
{
    return MakeEmptyDataFrame(FRAME_TRANSFER);
}

Cmd TovinMarlo::MakeCardType(card_type_e type, unsigned char mode) const
{
    const unsigned char payload[SHORT_PAYLOAD_LEN] = {'T', 'H', static_cast<unsigned char>(type), 'M', 'D', mode, 0, 0};
    return EncodeCMD(payload, sizeof(payload), FRAME_CARD_TYPE, sizeof(payload), nullptr);
}

// The panel description (the base header without its first 8 bytes, so without
// the print side) is the payload; the panel bytes follow the frame on the wire
// but count in its data length and data checksum.
Cmd TovinMarlo::MakeSendYMCHead(const char* name, unsigned short width, unsigned short height,
                                const unsigned char* data, unsigned long size, unsigned short top, rbn_type_e ribbon,
                                print_type_e printType, print_side_type_e side) const
{
    Cmd base = Marlo::MakeSendYMCHead(name, width, height, data, size, top, ribbon, printType, side);
    if (base.IsEmpty())
        return base;
    // The checksum needs the panel bytes; without them no honest frame exists.
    if (data == nullptr && size > 0)
        return Cmd(0);

    // The data are the description followed by the panel bytes: summed where
    // they lie instead of being joined into one buffer (the sum is additive).
    const unsigned char* description = base.Data() + BASE_PANEL_DESC_OFFSET;
    const unsigned int total = static_cast<unsigned int>(size + PANEL_DESC_LEN);
    const unsigned short descriptionSum = Normal_Checksum(description, PANEL_DESC_LEN, 0);
    const unsigned short dataSum =
        Normal_Checksum(data, static_cast<unsigned int>(size), static_cast<short>(descriptionSum));
    return EncodeFrame(FRAME_PANEL, total, dataSum, description, PANEL_DESC_LEN, PANEL_DESC_LEN, nullptr);
}
