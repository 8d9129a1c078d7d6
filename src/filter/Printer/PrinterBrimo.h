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
    // The side's erase pattern at the rendered page's size: the area kept free of colour.
    // (At 300 x 600 dpi colour the page still has its 300 dpi rows; a mask at the
    // colour output size would not fit it and the area would get colour.)
    void LoadAreaMask(xImage* mask, unsigned width, unsigned height) const;
    void WarnIfNoColourArea(xImage& areaMask) const;
    bool PrintFrontAreas(int area);
};
