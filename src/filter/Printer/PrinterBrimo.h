#pragma once
// Card sequences of Brimo: per side, colour panels and a rewritable area on
// the same card, chosen by the print-area settings of the side.

#include "Printer/CardPrinter.h"

class PrinterBrimo : public CardPrinter {
public:
    explicit PrinterBrimo(const JobInfo& job);
    ~PrinterBrimo() override = default;

    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
    bool SetRibbon(xImage* page) override;
    using CardPrinter::SetRibbon;

    bool PrintSettings();
    bool PrintVelto();
    bool PrintRW();
    bool PrintVeltoFront();
    bool PrintRWFront();
    bool PrintVeltoBack();
    bool PrintRWBack();

private:
    void CreateRewritableRibbon(xImage& page);
    // The side's erase pattern at the colour output size: the area kept free of colour.
    void LoadAreaMask(xImage* mask) const;
    bool PrintFrontAreas(int area);
};
