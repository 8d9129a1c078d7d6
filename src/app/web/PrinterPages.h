#pragma once
// The web pages of a printer that are the application's own: its home page
// and its jobs page (PAPPL's, with the administration check of its forms and
// the reasons of failed jobs, WebJobList), its Printing Defaults page
// (PrinterDefaultsPage) and its Supplies page (SuppliesPage).
//
// PAPPL calls the printer creation callback before it registers its own
// pages, and keeps the first page registered for a path: pages registered
// here take the place of PAPPL's. PAPPL 1.3.1 never removes a deleted
// printer's pages, so a printer created again under the same name would be
// served by pages of the deleted one: its paths are cleared first, so that
// PAPPL registers its other pages afresh.

#include <pappl/pappl.h>

class PrinterPages {
public:
    // The printer creation callback (papplSystemSetPrinterDrivers).
    static void Register(pappl_printer_t* printer, void* data);
};
