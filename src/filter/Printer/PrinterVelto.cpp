#include "Printer/PrinterVelto.h"

PrinterVelto::PrinterVelto(const JobInfo& job) : CardPrinter(job) {}

bool PrinterVelto::PrintSimplex() { return false; }

bool PrinterVelto::PrintDuplexNormal() { return false; }
