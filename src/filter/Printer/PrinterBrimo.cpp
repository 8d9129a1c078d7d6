#include "Printer/PrinterBrimo.h"

PrinterBrimo::PrinterBrimo(const JobInfo& job) : CardPrinter(job) {}

bool PrinterBrimo::SetRibbon(xImage*) { return false; }
bool PrinterBrimo::PrintSimplex() { return false; }
bool PrinterBrimo::PrintDuplexNormal() { return false; }
bool PrinterBrimo::PrintSettings() { return true; }
bool PrinterBrimo::PrintVelto() { return false; }
bool PrinterBrimo::PrintRW() { return false; }
bool PrinterBrimo::PrintVeltoFront() { return false; }
bool PrinterBrimo::PrintRWFront() { return false; }
bool PrinterBrimo::PrintVeltoBack() { return false; }
bool PrinterBrimo::PrintRWBack() { return false; }
