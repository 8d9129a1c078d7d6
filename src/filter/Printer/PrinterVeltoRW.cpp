#include "Printer/PrinterVeltoRW.h"

PrinterVeltoRW::PrinterVeltoRW(const JobInfo& job) : CardPrinter(job) {}

bool PrinterVeltoRW::PrintSettings() { return true; }

bool PrinterVeltoRW::PrintSimplex() { return false; }
