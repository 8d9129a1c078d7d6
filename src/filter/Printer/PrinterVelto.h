#pragma once
// Card sequences of Velto, Pellor and Sarvo: feed, front panels, turn (only
// when the back has ink), back panels, eject.

#include "Printer/CardPrinter.h"

class PrinterVelto : public CardPrinter {
public:
    explicit PrinterVelto(const JobInfo& job);
    ~PrinterVelto() override = default;

    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
};
