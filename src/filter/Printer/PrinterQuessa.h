#pragma once
// Card sequences of Quessa and Nimsa: the card type frames every card, and
// each printed side is followed by a transfer.

#include "Printer/CardPrinter.h"

class PrinterQuessa : public CardPrinter {
public:
    explicit PrinterQuessa(const JobInfo& job);
    ~PrinterQuessa() override = default;

    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;

private:
    // Feed, then the card type before printing.
    bool StartCard();
    // Eject, then the card type after the card has left.
    bool FinishCard();
};
