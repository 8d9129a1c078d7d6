#pragma once
// The command handler: builds each printer command with the model's command
// set, logs it, writes it to the job's channel and, for the wr operations,
// waits for the printer's reply on the same channel.

#include <memory>

#include "Command/Marlo.h"
#include "Job/JobInfo.h"

class Channel;

class CmdHandler {
public:
    static constexpr double DEFAULT_REPLY_TIMEOUT = 15.0;

    // The channel outlives the handler.
    CmdHandler(printer_e printer, Channel& channel);
    ~CmdHandler();
    CmdHandler(const CmdHandler&) = delete;
    CmdHandler& operator=(const CmdHandler&) = delete;

    // Writes raw bytes; a framed command is given its sequence number in place first.
    bool sendData(unsigned char* data, unsigned long len);
    // Reads one reply of len bytes, in as many reads as it takes within the
    // reply timeout; len then holds the count read.
    bool recvData(unsigned char* data, unsigned long& len);
    // Sends the status query and reads the reply into data.
    bool GetStatus(unsigned char* data, unsigned long& len);

    bool wFeedCard(send_card_type_e source);
    bool wSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode);
    bool wSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode);
    bool wSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode);
    bool wColor(const char* name, unsigned short width, unsigned short height, unsigned short top, rbn_type_e ribbon,
                const unsigned char* data, unsigned long size, print_type_e printType, print_side_type_e side);
    bool wReverseCard();
    bool wOutCard();
    bool wTransfer();
    bool wCardType(card_type_e type, unsigned char mode);

    bool wRWCardType(rw_card_type_e type);
    bool wRWCardInput(rw_card_input_e input);
    bool wRWCardOutput(rw_card_output_e output);
    bool wRWPrintTemperature(unsigned char value);
    bool wRWContrast(unsigned char value);
    bool wRWPrintSpeed(unsigned char value);
    bool wRWErasingTemperature(unsigned char value);
    bool wRWSerialStart();
    bool wRWSetCardSurface();
    bool wRWImageData(const unsigned char* data, int len);
    bool wRWEraseImageData(const unsigned char* data, int len);
    bool wRWCardOut();
    bool wRWEnter();
    bool wRWLeave();

    bool wrFeedCard(bool reply, send_card_type_e source);
    bool wrSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode,
                  bool reply);
    bool wrSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode,
                bool reply);
    bool wrSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height, dpi_mode_e mode,
                bool reply);
    bool wrColor(const char* name, unsigned short width, unsigned short height, unsigned short top, rbn_type_e ribbon,
                 const unsigned char* data, unsigned long size, bool reply, print_type_e printType,
                 print_side_type_e side);
    bool wrReverseCard(bool reply);
    bool wrOutCard(bool reply);
    bool wrTransfer(bool reply);
    bool wrCardType(card_type_e type, unsigned char mode, bool reply);
    bool wrRWEnter(bool reply);
    bool wrRWLeave(bool reply);

    // Whether the job has been cancelled: its channel knows.
    bool Cancelled();
    // How long a reply may take, for both the wait and the read (seconds).
    void SetReplyTimeout(double seconds) { m_replyTimeout = seconds; }
    int ReplyLen() const { return m_replyLen; }
    // The framed command language numbers frames per command handler, from 0;
    // a further copy of a job on the same stream goes on from the one before.
    unsigned char NextFrameSequence() const { return m_cmdSet->NextFrameSequence(); }
    void ContinueFrameSequence(unsigned char next) { m_cmdSet->ContinueFrameSequence(next); }

private:
    bool writeOut(const unsigned char* data, unsigned long len);
    bool sendCmd(Cmd cmd);
    bool sendConst(const unsigned char* data, unsigned long len);
    // Logs the message, then sends the command.
    bool sendLogged(const char* message, Cmd cmd);
    using AreaMaker = Cmd (Marlo::*)(unsigned short, unsigned short, unsigned short, unsigned short, dpi_mode_e) const;
    bool sendArea(const char* area, AreaMaker make, unsigned short x, unsigned short y, unsigned short width,
                  unsigned short height, dpi_mode_e mode);
    bool sendDataBlock(const unsigned char* leadIn, const unsigned char* data, int len);
    bool awaitReply(bool sent, bool reply);
    // Sends through `send` and, when replies are on, awaits one reply; stale
    // bytes on the back channel are dropped before the command's first byte.
    template <typename Send>
    bool withReply(bool reply, Send send)
    {
        m_discardStale = reply;
        return awaitReply(send(), reply);
    }
    bool flushOutput();

    Channel& m_channel;
    std::unique_ptr<Marlo> m_cmdSet;
    int m_replyLen;
    double m_replyTimeout = DEFAULT_REPLY_TIMEOUT;
    // Set while a command whose reply is awaited is being sent: its first
    // write drops stale reply bytes from the channel first.
    bool m_discardStale = false;
};
