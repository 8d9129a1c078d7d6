#pragma once
// Card sequences of Brimo: per side, colour panels and a rewritable area on
// the same card, chosen by the print-area settings of the side.

#include "Printer/CardPrinter.h"
#include "Ribbon/RWBrimoAreaMask.h"

class PrinterBrimo : public CardPrinter {
public:
    explicit PrinterBrimo(const JobInfo& job);
    ~PrinterBrimo() override = default;

    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
    bool SetRibbon(std::unique_ptr<xImage> page) override;
    using CardPrinter::SetRibbon;

    bool PrintSettings();
    bool PrintVelto();
    bool PrintRW();
    bool PrintVeltoFront();
    bool PrintRWFront();
    bool PrintVeltoBack();
    bool PrintRWBack();

private:
    std::unique_ptr<RbnType> CreateRewritableRibbon(xImage& page);
    void WarnIfNoColourArea(RWBrimoAreaMask& area) const;
    bool PrintFrontAreas(int area);
};
