#pragma once
// What PAPPL 1.3.1 answers about a printer or a job, put right before the
// client sees it. PAPPL builds these answers in two functions that the
// application takes the place of (the seam in pappl/ hands them here with
// PAPPL's own): no callback sees an answer once PAPPL has filled it in.
//
// - printer-id: PAPPL writes the id it was asked to create a printer with
//   into the printer's attributes, 0 for a printer added while it runs, and
//   only then gives the printer its id. The answer names the printer's id.
// - uri-security-supported: PAPPL lists "none" and "tls" for every client,
//   but offers the ipps URI only to clients on other hosts. The answer names
//   one value for each value of printer-uri-supported, in the same order.
// - job-state-reasons: PAPPL lists no reason for a job whose only reason is
//   job-hold-until-specified, and leaves that reason out of any list. The
//   answer names it.

#include <pappl/pappl.h>

#include <cstddef>

class AnswerCorrections {
public:
    // The attributes of `answer` from its `first`-th on (0 is its first) are
    // one printer's, the printer of id `printerId`, and the last of `answer`:
    // corrects its printer-id and uri-security-supported (which moves to the
    // end).
    static void CorrectPrinter(ipp_t* answer, size_t first, int printerId);

    // Adds job-hold-until-specified to the job-state-reasons of `state` (the
    // job-state attributes of one job, in `group`), or the attribute with that
    // reason where `state` has none.
    static void AddHoldReason(ipp_t* state, ipp_tag_t group);

    // PAPPL adds a printer's attributes to an answer (Get-Printer-Attributes,
    // Get-Printers, Create-Printer) with `copy`, the printer's lock held.
    using PrinterCopy = void (*)(pappl_printer_t*, pappl_client_t*, cups_array_t*, const char*);
    static void CopyPrinterAttributes(PrinterCopy copy, pappl_printer_t* printer, pappl_client_t* client,
                                      cups_array_t* ra, const char* format);

    // PAPPL adds a job's state to an answer or an event with `copy`.
    using JobStateCopy = void (*)(pappl_job_t*, ipp_tag_t, ipp_t*, cups_array_t*);
    static void CopyJobState(JobStateCopy copy, pappl_job_t* job, ipp_tag_t group, ipp_t* ipp, cups_array_t* ra);

    // How many attributes `ipp` has.
    static size_t CountAttributes(ipp_t* ipp);
};
