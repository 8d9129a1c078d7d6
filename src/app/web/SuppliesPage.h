#pragma once
// The Supplies page of a printer, at the printer-supply-info-uri PAPPL
// advertises (PRINTER/supplies): the ribbon the printer is set up for, its
// type and colours, and that its level is not known. PAPPL's own page draws
// each supply's level as a bar, which an unknown level (-2) cannot fill, and
// exists only for drivers that say they have supplies. Every card printer's
// driver says so (PrinterStatus::Install), and this page takes the place of
// PAPPL's (PrinterPages).

#include <pappl/pappl.h>

class SuppliesPage {
public:
    // Serves the page of `printer` to a client.
    static void Serve(pappl_client_t* client, pappl_printer_t* printer);
};
