#pragma once
// The private PAPPL 1.3.1 functions the application calls, each behind a
// function of its own (Seam.h lists them; the guard checks at start that each
// is there).
#include <pappl/pappl.h>

namespace PapplPrivate {

// The device schemes PAPPL registers itself when nothing else has: called
// before the application adds its own, so that both sets are there.
void AddFileScheme();
void AddNetworkSchemes();
void AddUSBScheme();

// Asks PAPPL's main loop to clean the completed jobs.
void SystemNeedClean(pappl_system_t* system);

// The keyword of one job-state-reasons bit.
const char* JobReasonString(pappl_jreason_t reason);

// Queues a job whose document is in `filename`.
void JobSubmitFile(pappl_job_t* job, const char* filename);

// Looks for a job the printer can start.
void PrinterCheckJobs(pappl_printer_t* printer);

// PAPPL's own pages of a printer: its home page and its jobs.
void PrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);
void PrinterWebJobs(pappl_client_t* client, pappl_printer_t* printer);

}  // namespace PapplPrivate
