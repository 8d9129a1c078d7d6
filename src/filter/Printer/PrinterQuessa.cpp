#include "Printer/PrinterQuessa.h"

PrinterQuessa::PrinterQuessa(const JobInfo& job) : CardPrinter(job) {}

bool PrinterQuessa::PrintSimplex() { return false; }

bool PrinterQuessa::PrintDuplexNormal() { return false; }
