/*
 * Gives a printer its own home, jobs, printing defaults and supplies pages by registering a
 * callback for each path on the printer's system. The printer travels as the callback's data
 * pointer, so the handlers here cast it back before passing it on. The home and jobs handlers run
 * PAPPL's own page functions through WebJobList::Show, which is what lets failed jobs show their
 * reasons.
 */
#include "web/PrinterPages.h"

#include <string>

#include "pappl/calls/PrivateCalls.h"
#include "web/PrinterDefaultsPage.h"
#include "web/SuppliesPage.h"
#include "web/WebJobList.h"

namespace {

std::string PagePath(pappl_printer_t* printer, const char* page)
{
    char path[1024];
    papplPrinterGetPath(printer, page, path, sizeof(path));
    return path;
}

// PAPPL's printer page carries out its forms (pause, hold new jobs, test
// page, default printer, ...) for anyone; they are administration.
bool ServeHome(pappl_client_t* client, void* data)
{
    auto* printer = static_cast<pappl_printer_t*>(data);
    // Only a POST needs authorisation; a GET goes straight to the page. On refusal PAPPL has
    // already answered the client, and true says the request is handled.
    if (papplClientGetMethod(client) == HTTP_STATE_POST && !papplClientHTMLAuthorize(client)) {
        return true;
    }
    WebJobList::Show(client, printer, PapplPrivate::PrinterWebHome);
    return true;
}

bool ServeJobs(pappl_client_t* client, void* data)
{
    WebJobList::Show(client, static_cast<pappl_printer_t*>(data), PapplPrivate::PrinterWebJobs);
    return true;
}

bool ServeSupplies(pappl_client_t* client, void* data)
{
    SuppliesPage::Serve(client, static_cast<pappl_printer_t*>(data));
    return true;
}

}  // namespace

void PrinterPages::Register(pappl_printer_t* printer, void*)
{
    pappl_system_t* system = papplPrinterGetSystem(printer);
    // The home page's path ends with a slash, as PAPPL's does.
    papplSystemAddResourceCallback(system, (PagePath(printer, nullptr) + "/").c_str(), "text/html", ServeHome, printer);
    papplSystemAddResourceCallback(system, PagePath(printer, "jobs").c_str(), "text/html", ServeJobs, printer);
    papplSystemAddResourceCallback(system, PagePath(printer, "printing").c_str(), "text/html",
                                   PrinterDefaultsPage::Serve, printer);
    papplSystemAddResourceCallback(system, PagePath(printer, "supplies").c_str(), "text/html", ServeSupplies, printer);
}
