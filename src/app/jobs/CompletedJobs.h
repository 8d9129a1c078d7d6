#pragma once
// The history of completed jobs, kept to the printer's MaxCompletedJobs (100
// by default) with the files of the jobs that leave it.
//
// PAPPL 1.3.1 keeps a printer's completed jobs newest first, and its cleaner
// walks them from the newest, stopping at the first job it keeps: as the
// newest job is nearly always younger than the minute the cleaner spares, no
// job ever leaves, and when one does it is a newest one. The application runs
// PAPPL's cleaner (_papplPrinterCleanJobsNoLock) with the walk turned round:
// on the cleaner's thread, while it runs, cupsArrayFirst and cupsArrayNext on
// the list it walks give the oldest job first. PAPPL then removes the oldest
// jobs beyond the bound that ended over a minute ago, with their spooled
// documents; the application removes the virtual printer's folders of those
// jobs (CardsimDevice::JobFolders).

#include <pappl/pappl.h>

namespace CompletedJobs {

// Cleans every printer's history now (a restart brings back the saved one).
void CleanNow(pappl_system_t* system);

// Asks PAPPL's main loop for a clean when a printer's history is over its
// bound. PAPPL asks for one only when a job ends, and the clean spares the jobs
// that ended in the last minute: those would stay once the jobs stop coming.
void CleanWhenOverBound(pappl_system_t* system);

// PAPPL's cleaner of one printer's completed jobs, run with the walk turned
// round (the seam in pappl/ hands PAPPL's calls here with PAPPL's own
// functions).
using Cleaner = void (*)(pappl_printer_t*);
void Clean(Cleaner clean, pappl_printer_t* printer);

// libcups's first and next element of a list, turned round for the cleaner.
using ArrayStep = void* (*)(cups_array_t*);
void* First(ArrayStep first, cups_array_t* list);
void* Next(ArrayStep next, cups_array_t* list);

}  // namespace CompletedJobs
