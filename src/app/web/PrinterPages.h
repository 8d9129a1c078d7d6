#pragma once
// The web pages of a printer that are the application's own: its home page
// and its jobs page (PAPPL's, with the administration check of its forms and
// the reasons of failed jobs, WebJobList), its Printing Defaults page
// (PrinterDefaultsPage) and its Supplies page (SuppliesPage).
//
// PAPPL calls the printer creation callback before it registers its own
// pages, and keeps the first page registered for a path: pages registered
// here take the place of PAPPL's. PAPPL removes them with the printer.

#include <pappl/pappl.h>

class PrinterPages {
public:
    // The printer creation callback (papplSystemSetPrinterDrivers).
    static void Register(pappl_printer_t* printer, void* data);
};
