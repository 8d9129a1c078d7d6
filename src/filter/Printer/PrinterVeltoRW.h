#pragma once
// Card sequence of VeltoRW: rewritable-card commands only, one side. A
// two-page duplex card prints nothing (the base duplex sequence is kept).

#include "Printer/CardPrinter.h"

class PrinterVeltoRW : public CardPrinter {
public:
    explicit PrinterVeltoRW(const JobInfo& job);
    ~PrinterVeltoRW() override = default;

    bool PrintSimplex() override;
    bool PrintSettings();
};
