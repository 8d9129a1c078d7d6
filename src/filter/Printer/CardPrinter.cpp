#include "Printer/CardPrinter.h"

CardPrinter::CardPrinter(const JobInfo& job) : m_jobInfo(job) {}

CardPrinter::~CardPrinter() {}

void CardPrinter::SetJobInfo(const JobInfo& job) { m_jobInfo = job; }

void CardPrinter::SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }

RbnType* CardPrinter::CreateRibbon(xImage*) { return nullptr; }

bool CardPrinter::SetRibbon(xImage*) { return false; }

void CardPrinter::SetRibbon(RbnType* ribbon) { m_pRbnType[m_jobInfo.Side()] = ribbon; }

void CardPrinter::SetRibbon2(RbnType* ribbon) { m_pRbnType2[m_jobInfo.Side()] = ribbon; }

bool CardPrinter::Print() { return false; }

bool CardPrinter::PrintDuplex() { return false; }

bool CardPrinter::PrintBackToFront() { return true; }

bool CardPrinter::PrintDuplexNormal() { return true; }
