#pragma once
// The base command set: builds the card-handling, panel and rewritable-card
// commands of the printer's command language. Builds bytes only: no I/O, no state.

#include "Command/Cmd.h"
#include "Job/JobInfo.h"

// Command-field enumerations take any int, as the setting enumerations do.

// Card source of the feed command (byte 2).
enum send_card_type_e : int {
    SEND_CARD_TYPE_0 = 0,
};

// Print type of the panel header (byte 22).
enum print_type_e : int {
    PRINT_TYPE_0 = 0,
};

// Print side of the panel header (byte 2).
enum print_side_type_e : int {
    PRINT_SIDE_TYPE_0 = 0,
};

class Marlo {
public:
    Marlo() = default;
    virtual ~Marlo() = default;

    // Completes a command's bytes right before they are written: the base
    // command set has nothing to add.
    virtual void SealFrame(unsigned char* data, unsigned long len);
    // Frames are numbered by the command set that sends them, from 0: the
    // number the next frame gets, and where a further copy of a job, sent on
    // the same stream by a command set of its own, goes on from. The base
    // command set sends no frames.
    virtual unsigned char NextFrameSequence() const { return 0; }
    virtual void ContinueFrameSequence(unsigned char next) { (void)next; }

    virtual Cmd MakeGetStatus() const;
    virtual Cmd MakeFeedCard(send_card_type_e source) const;
    virtual Cmd MakeSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                           dpi_mode_e mode) const;
    virtual Cmd MakeSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                         dpi_mode_e mode) const;
    // The header sent right before `size` bytes of panel data; empty for a null name.
    virtual Cmd MakeSendYMCHead(const char* name, unsigned short width, unsigned short height,
                                const unsigned char* data, unsigned long size, unsigned short top, rbn_type_e ribbon,
                                print_type_e printType, print_side_type_e side) const;
    virtual Cmd MakeReverseCard() const;
    virtual Cmd MakeOutCard() const;
    virtual Cmd MakeTransfer() const;
    virtual Cmd MakeCardType(card_type_e type, unsigned char mode) const;
    virtual Cmd MakeSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                         dpi_mode_e mode) const;

    // Lead byte 0x1B and the length field (length minus the 8 header bytes).
    void InitCmdHead(Cmd& cmd) const;
    // x, y, width, height as uint16 little-endian into the 8 bytes at out.
    void MakeRect(unsigned char* out, unsigned short x, unsigned short y, unsigned short width,
                  unsigned short height) const;

    // Rewritable-card settings commands.
    Cmd MakeRWCardType(rw_card_type_e type) const;
    Cmd MakeRWCardInput(rw_card_input_e input) const;
    Cmd MakeRWCardOutput(rw_card_output_e output) const;
    Cmd MakePrintTemperature(unsigned char value) const;
    Cmd MakeContrast(unsigned char value) const;
    Cmd MakePrintSpeed(unsigned char value) const;
    Cmd MakeErasingTemperature(unsigned char value) const;

    // Writes the setting digits of value at out[8] (and out[9]); returns the
    // offset of the closing CR (9 or 10), or 0 when out is null.
    int MachineSetting(unsigned char* out, unsigned char value) const;
};
