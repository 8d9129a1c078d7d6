#pragma once
// The documents PAPPL spools before printing (PNG, JPEG, PDF, and PWG or
// Apple raster kept in a file: the web interface's test page, the "submit"
// sub-command, a job restored after a restart) are read here and handed to the
// printer's raster callbacks, page by page and line by line, as PAPPL hands
// over a streamed raster job. Raster pages take the same checks as streamed
// ones; a damaged or cut-off file fails its job with the filter's message.
//
// A PDF, PNG or JPEG document is rendered or decoded by a child process under
// limits (RenderChild.h), whose raster pages take the same path as a spooled
// raster file: the same checks, copies, sides and settings. A document the
// child cannot render, or whose decoder crashes or hangs, fails its job with
// the child's reason; the server and the other jobs go on.
//
// PAPPL asks for a filter to the printer's own format first, so the filters
// registered here to kPrinterFormat take precedence over PAPPL's own PNG and
// JPEG readers. A document of any other format is refused when it is sent
// (CheckFormat; PAPPL 1.3.1 looks for document-format-supported among the
// wrong attributes and would take any format); a job that still has one (a
// job created without its document, or restored from an older state) is
// aborted by PAPPL, and NoteFormat gives it its reason and message as soon as
// it is created.

#include <pappl/pappl.h>

class DocumentFilter {
public:
    // The printers' own document format (pappl_pr_driver_data_t::format).
    static const char* const kPrinterFormat;

    // Registers the filters; before the system runs.
    static void Register(pappl_system_t* system);
    // Whether a document of this format can be printed.
    static bool IsPrintable(const char* format);
    // Answers Print-Job, Validate-Job and Send-Document with
    // client-error-document-format-not-supported when the document's format
    // (as named, or as PAPPL detected it for application/octet-stream) cannot
    // be printed; false then. Called after PAPPL's own checks.
    static bool CheckFormat(pappl_client_t* client);
    // Marks a job just created whose document cannot be printed: reason
    // document-format-error and a message naming the formats that can.
    static void NoteFormat(pappl_system_t* system, pappl_job_t* job);

private:
    static bool PrintRasterFile(pappl_job_t* job, pappl_device_t* device, void* data);
    static bool PrintRenderedFile(pappl_job_t* job, pappl_device_t* device, void* data);
};
