/*
 * Turns each printer operation into command bytes and writes them to the channel. The w methods
 * build, log and send; a wr method runs its w counterpart inside withReply, which then reads one
 * reply if asked. Commands pass through sendCmd and sendData, where the command set may seal them,
 * while panel pixels and block data go straight to writeOut. Sending ends in writeOut in either
 * case, and it drops stale reply bytes first when m_discardStale is set. That flag has to be
 * raised before the send, and the first write that carries bytes clears it.
 */
#include "Command/CmdHandler.h"

#include "Command/Channel.h"
#include "Command/TovinMarlo.h"
#include "Job/ModelTraits.h"
#include "Log/Logger.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Must be no smaller than the largest replyLength of the model table, because awaitReply reads
// that many bytes into a buffer of this size.
constexpr int REPLY_BUFFER_LEN = 64;

constexpr unsigned char RW_SERIAL_START[] = {0x1B, 0x53, 0x73, 0x0D};                        // ESC 'S' 's' CR
constexpr unsigned char RW_SET_SURFACE[] = {0x1B, 0x53, 0x72, 0x0D};                         // ESC 'S' 'r' CR
constexpr unsigned char RW_CARD_OUT[] = {0x1B, 0x53, 0x65, 0x0D};                            // ESC 'S' 'e' CR
constexpr unsigned char RW_IMAGE_LEAD[] = {0x1B, 0x44, 0x62, 0x3B, 0x6B, 0x3B, 0x32, 0x3B};  // ESC "Db;k;2;"
constexpr unsigned char RW_ERASE_LEAD[] = {0x1B, 0x44, 0x62, 0x3B, 0x6F, 0x3B, 0x32, 0x3B};  // ESC "Db;o;2;"
constexpr unsigned long RW_DATA_LEAD_LEN = sizeof(RW_IMAGE_LEAD);
static_assert(sizeof(RW_ERASE_LEAD) == RW_DATA_LEAD_LEN, "both data blocks have an 8-byte lead-in");
constexpr unsigned char RW_DATA_END[] = {0x0D};
// The enter and leave commands differ only in byte 8: 3 enters, 2 leaves.
constexpr unsigned char RW_ENTER[] = {0x1C, 0x77, 0x81, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0};
constexpr unsigned char RW_LEAVE[] = {0x1C, 0x77, 0x81, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0};

// Keeps the low 32 bits of the pointer so that it fits %x; good for telling objects apart in the
// log, not for getting back to them.
unsigned int AddressForLog(const void* object)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(object));
}

// A fixed command as a buffer of its own, so that sealing a frame never
// touches the constant.
Cmd CopyCommand(const unsigned char* data, unsigned long len)
{
    Cmd cmd(static_cast<int>(len));
    // A failed allocation comes back as an empty Cmd, which sendCmd turns into a failure.
    if (!cmd.IsEmpty())
        memcpy(cmd.Data(), data, len);
    return cmd;
}

}  // namespace

// The model's row names its command set and the length of its replies.
CmdHandler::CmdHandler(printer_e printer, Channel& channel)
    : m_channel(channel), m_replyLen(TraitsOf(printer).replyLength)
{
    // Any command set other than COMMANDS_FRAMED gets plain Marlo, whose SealFrame leaves the
    // bytes as they are.
    if (TraitsOf(printer).commandSet == COMMANDS_FRAMED)
        m_cmdSet = std::make_unique<TovinMarlo>();
    else
        m_cmdSet = std::make_unique<Marlo>();
    LOGD("CmdHandler, %x", AddressForLog(m_cmdSet.get()));
}

CmdHandler::~CmdHandler() = default;

// ---------------------------------------------------------------- raw I/O

bool CmdHandler::Cancelled()
{
    return m_channel.Cancelled();
}

bool CmdHandler::flushOutput()
{
    return m_channel.Flush();
}

// Every write is flushed, so that a printer that has gone away (a broken pipe)
// fails the command that was written, not a later one.
bool CmdHandler::writeOut(const unsigned char* data, unsigned long len)
{
    // An empty write succeeds even with a null pointer, and leaves m_discardStale set for the next
    // write that has bytes.
    if (len == 0)
        return true;
    if (data == nullptr)
        return false;
    // Cleared at once, so only the first write of a command discards. A panel or data block takes
    // several writes, and discarding again before a later one could lose the reply to this very
    // command.
    if (m_discardStale) {
        m_discardStale = false;
        m_channel.DiscardPending();
    }
    return m_channel.Write(data, len) && flushOutput();
}

bool CmdHandler::sendData(unsigned char* data, unsigned long len)
{
    // Sealing changes the bytes in place, so it has to come before the write and needs a writable
    // buffer. Null data skips it, and writeOut then fails unless len is 0.
    if (data != nullptr)
        m_cmdSet->SealFrame(data, len);
    return writeOut(data, len);
}

// A reply may arrive in pieces (a USB or network back channel hands over what
// it has): reading goes on until len bytes are in or the reply timeout, counted
// from the first wait, has passed. A reply still short then fails like a
// missing one.
bool CmdHandler::recvData(unsigned char* data, unsigned long& len)
{
    if (data == nullptr)
        return false;
    // A command still sitting in the channel's buffer would never be answered, so it is pushed out
    // before the wait begins.
    if (!flushOutput())
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_replyTimeout);
    unsigned long received = 0;
    while (received < len) {
        // The pieces share one deadline: with the default 15 seconds, a first piece after 6
        // seconds leaves about 9 for the rest. The loop ends on time through Read, which returns 0
        // when nothing comes in the time left.
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        const ssize_t got = m_channel.Read(data + received, len - received, left);
        // Silence and a read error are treated alike. On failure len keeps the count asked for,
        // though data may already hold the first part of a reply.
        if (got <= 0)
            return false;
        received += static_cast<unsigned long>(got);
    }
    len = received;
    return true;
}

// Taken by value, so sealing works on a buffer this call owns. An empty command means that the
// command set refused a value or memory ran out; it fails here with nothing written.
bool CmdHandler::sendCmd(Cmd cmd)
{
    if (cmd.IsEmpty())
        return false;
    return sendData(cmd.Data(), static_cast<unsigned long>(cmd.GetLen()));
}

bool CmdHandler::sendConst(const unsigned char* data, unsigned long len)
{
    // The copy goes through sendData, so lead-ins and end bytes are offered to SealFrame like any
    // other command.
    return sendCmd(CopyCommand(data, len));
}

bool CmdHandler::sendLogged(const char* message, Cmd cmd)
{
    LOGD("%s", message);
    return sendCmd(std::move(cmd));
}

bool CmdHandler::sendArea(const char* area, AreaMaker make, unsigned short x, unsigned short y, unsigned short width,
                          unsigned short height, dpi_mode_e mode)
{
    LOGD("Send set %s command, x:%d, y:%d, width:%d, height:%d, mode:%d", area, x, y, width, height,
         static_cast<int>(mode));
    // The area commands share this path and differ only in the maker passed in. The parentheses
    // around the member access are required, since a call binds tighter than .* does.
    return sendCmd(((*m_cmdSet).*make)(x, y, width, height, mode));
}

// A block without its data is refused before its lead-in goes out, so the
// printer is never left waiting inside an unfinished block.
bool CmdHandler::sendDataBlock(const unsigned char* leadIn, const unsigned char* data, int len)
{
    if (data == nullptr && len > 0)
        return false;
    if (!sendConst(leadIn, RW_DATA_LEAD_LEN))
        return false;
    // A len of 0 sends the lead-in directly followed by the CR. The test also keeps a negative len
    // from becoming a huge unsigned count. The data itself is written unsealed from the caller's
    // buffer.
    if (len > 0 && !writeOut(data, static_cast<unsigned long>(len)))
        return false;
    return sendConst(RW_DATA_END, sizeof(RW_DATA_END));
}

bool CmdHandler::awaitReply(bool sent, bool reply)
{
    // A send that failed before writing a byte, such as an empty command, leaves the flag set;
    // without this reset an unrelated later write would discard replies.
    m_discardStale = false;
    // With replies off the result only says whether the command was written.
    if (!sent || !reply)
        return sent;
    unsigned char buffer[REPLY_BUFFER_LEN] = {};
    unsigned long n = static_cast<unsigned long>(m_replyLen);
    // The reply's content is not looked at: m_replyLen bytes arriving in time count as success,
    // whatever they say.
    return recvData(buffer, n);
}

bool CmdHandler::GetStatus(unsigned char* data, unsigned long& len)
{
    LOGD("Get status");
    Cmd cmd = m_cmdSet->MakeGetStatus();
    // Does by hand what withReply does, because the caller wants the reply bytes and gives their
    // count in len, instead of m_replyLen. The flag is lowered again before the result is checked,
    // so a failed query leaves nothing behind.
    m_discardStale = true;
    const bool sent = sendCmd(std::move(cmd));
    m_discardStale = false;
    if (!sent)
        return false;
    return recvData(data, len);
}

// ---------------------------------------------------------------- card and panel commands

bool CmdHandler::wFeedCard(send_card_type_e source)
{
    LOGD("Send feed card command, card type:%d, %x", static_cast<int>(source), AddressForLog(m_cmdSet.get()));
    Cmd cmd = m_cmdSet->MakeFeedCard(source);
    LOGD("Send feed card command, len:%d", cmd.GetLen());
    return sendCmd(std::move(cmd));
}

bool CmdHandler::wSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                         dpi_mode_e mode)
{
    return sendArea("ymc", &Marlo::MakeSetYMC, x, y, width, height, mode);
}

bool CmdHandler::wSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode)
{
    return sendArea("k", &Marlo::MakeSetK, x, y, width, height, mode);
}

bool CmdHandler::wSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode)
{
    return sendArea("O", &Marlo::MakeSetO, x, y, width, height, mode);
}

// The panel bytes go out straight from the caller's buffer after the header;
// they are data, never a frame, so they are written without sealing.
bool CmdHandler::wColor(const char* name, unsigned short width, unsigned short height, unsigned short top,
                        rbn_type_e ribbon, const unsigned char* data, unsigned long size, print_type_e printType,
                        print_side_type_e side)
{
    // The log line comes before the null check, and passing null to %s is undefined, so a null
    // name is replaced by text.
    LOGD("Send %s color command, width:%d, height:%d, top:%d, rbnType:%d,             colorData:%p, "
         "sizeofData:%lu, printType:%d, sideType:%d",
         name != nullptr ? name : "(null)", width, height, top, static_cast<int>(ribbon),
         static_cast<const void*>(data), size, static_cast<int>(printType), static_cast<int>(side));
    // Checked before the header goes out: a header announces the bytes that follow it, so it must
    // not be sent without them.
    if (name == nullptr || data == nullptr)
        return false;
    Cmd cmd = m_cmdSet->MakeSendYMCHead(name, width, height, data, size, top, ribbon, printType, side);
    if (!sendCmd(std::move(cmd)))
        return false;
    // The header was built with this same size, so exactly that many bytes have to follow;
    // otherwise the printer would take the next command's start for panel data, or the reverse.
    return writeOut(data, size);
}

bool CmdHandler::wReverseCard()
{
    return sendLogged("Send reverse card command", m_cmdSet->MakeReverseCard());
}

bool CmdHandler::wOutCard()
{
    return sendLogged("Send out card command", m_cmdSet->MakeOutCard());
}

bool CmdHandler::wTransfer()
{
    return sendLogged("Send transfer card command", m_cmdSet->MakeTransfer());
}

bool CmdHandler::wCardType(card_type_e type, unsigned char mode)
{
    LOGD("Send card type command, type:%d, mode:%d", static_cast<int>(type), mode);
    return sendCmd(m_cmdSet->MakeCardType(type, mode));
}

// ---------------------------------------------------------------- rewritable-card commands

bool CmdHandler::wRWCardType(rw_card_type_e type)
{
    // A type without a name yields an empty command: the message is still logged, but nothing is
    // sent and the result is false.
    return sendLogged("Send RW card type command", m_cmdSet->MakeRWCardType(type));
}

bool CmdHandler::wRWCardInput(rw_card_input_e input)
{
    return sendLogged("Send RW card input command", m_cmdSet->MakeRWCardInput(input));
}

bool CmdHandler::wRWCardOutput(rw_card_output_e output)
{
    return sendLogged("Send RW card output command", m_cmdSet->MakeRWCardOutput(output));
}

bool CmdHandler::wRWPrintTemperature(unsigned char value)
{
    // The value is passed on unchecked; Marlo replaces anything above 20 by 10. Contrast, print
    // speed and erasing temperature are handled the same way.
    return sendLogged("Send RW print temperature command", m_cmdSet->MakePrintTemperature(value));
}

bool CmdHandler::wRWContrast(unsigned char value)
{
    return sendLogged("Send RW Contrast command", m_cmdSet->MakeContrast(value));
}

bool CmdHandler::wRWPrintSpeed(unsigned char value)
{
    return sendLogged("Send RW print speed command", m_cmdSet->MakePrintSpeed(value));
}

bool CmdHandler::wRWErasingTemperature(unsigned char value)
{
    return sendLogged("Send RW erasing temperature command", m_cmdSet->MakeErasingTemperature(value));
}

bool CmdHandler::wRWSerialStart()
{
    // These bytes are fixed here and not built by m_cmdSet, so the model's command set touches
    // them only through SealFrame.
    return sendLogged("Send RW serial start command", CopyCommand(RW_SERIAL_START, sizeof(RW_SERIAL_START)));
}

bool CmdHandler::wRWSetCardSurface()
{
    return sendLogged("Send RW set card surface command", CopyCommand(RW_SET_SURFACE, sizeof(RW_SET_SURFACE)));
}

bool CmdHandler::wRWImageData(const unsigned char* data, int len)
{
    LOGD("Send RW image data command");
    // Goes out as lead-in, data and CR, each flushed: 100 data bytes make 109 on the channel. The
    // erase block differs only in one lead-in letter, 'o' for 'k'.
    return sendDataBlock(RW_IMAGE_LEAD, data, len);
}

bool CmdHandler::wRWEraseImageData(const unsigned char* data, int len)
{
    LOGD("Send RW erase image data command");
    return sendDataBlock(RW_ERASE_LEAD, data, len);
}

bool CmdHandler::wRWCardOut()
{
    return sendLogged("Send RW card out command", CopyCommand(RW_CARD_OUT, sizeof(RW_CARD_OUT)));
}

bool CmdHandler::wRWEnter()
{
    return sendLogged("Send RW enter command", CopyCommand(RW_ENTER, sizeof(RW_ENTER)));
}

bool CmdHandler::wRWLeave()
{
    return sendLogged("Send RW leave command", CopyCommand(RW_LEAVE, sizeof(RW_LEAVE)));
}

// ---------------------------------------------------------------- reply-awaiting variants

bool CmdHandler::wrFeedCard(bool reply, send_card_type_e source)
{
    // The lambda delays the send until withReply has set m_discardStale. Calling wFeedCard first
    // and passing its result would write the command before stale replies were dropped.
    return withReply(reply, [&] { return wFeedCard(source); });
}

bool CmdHandler::wrSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                          dpi_mode_e mode, bool reply)
{
    return withReply(reply, [&] { return wSetYMC(x, y, width, height, mode); });
}

bool CmdHandler::wrSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                        dpi_mode_e mode, bool reply)
{
    return withReply(reply, [&] { return wSetK(x, y, width, height, mode); });
}

bool CmdHandler::wrSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                        dpi_mode_e mode, bool reply)
{
    return withReply(reply, [&] { return wSetO(x, y, width, height, mode); });
}

bool CmdHandler::wrColor(const char* name, unsigned short width, unsigned short height, unsigned short top,
                         rbn_type_e ribbon, const unsigned char* data, unsigned long size, bool reply,
                         print_type_e printType, print_side_type_e side)
{
    // Header and panel bytes form one operation: stale bytes are dropped before the header, and a
    // single reply is awaited after the last panel byte.
    return withReply(reply, [&] { return wColor(name, width, height, top, ribbon, data, size, printType, side); });
}

bool CmdHandler::wrReverseCard(bool reply)
{
    return withReply(reply, [&] { return wReverseCard(); });
}

bool CmdHandler::wrOutCard(bool reply)
{
    return withReply(reply, [&] { return wOutCard(); });
}

bool CmdHandler::wrTransfer(bool reply)
{
    return withReply(reply, [&] { return wTransfer(); });
}

bool CmdHandler::wrCardType(card_type_e type, unsigned char mode, bool reply)
{
    return withReply(reply, [&] { return wCardType(type, mode); });
}

// Of the rewritable-card commands, only enter and leave have a form that awaits a reply; the
// others return once written.
bool CmdHandler::wrRWEnter(bool reply)
{
    return withReply(reply, [&] { return wRWEnter(); });
}

bool CmdHandler::wrRWLeave(bool reply)
{
    return withReply(reply, [&] { return wRWLeave(); });
}
