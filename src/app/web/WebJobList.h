#pragma once
// The job lists of PAPPL's printer page and jobs page, with the reason of each
// job that failed: a row under the job's own, with its job-state-message, or
// else its reasons in words. PAPPL lists a job that was aborted as "Aborted
// at 04:50" and nothing more.
//
// PAPPL writes each job's row in a function of its own that no one else can
// call; it lists the jobs through papplPrinterIterateAllJobs, which the
// application takes the place of (the seam in pappl/ hands it to
// IterateAllJobs). While one of the two pages is shown (Show), the jobs it
// lists for that page's client are followed by their reasons.

#include <pappl/pappl.h>

#include <string>

class WebJobList {
public:
    using Page = void (*)(pappl_client_t*, pappl_printer_t*);

    // Shows PAPPL's page `page` of `printer` to `client`.
    static void Show(pappl_client_t* client, pappl_printer_t* printer, Page page);

    // Why a job failed, in words: for an aborted job, its job-state-message,
    // or else its reasons; empty for any other job.
    static std::string ReasonOf(ipp_jstate_t state, const char* message, pappl_jreason_t reasons);

    // PAPPL lists a printer's jobs with `iterate`, for its pages and its IPP
    // answers alike; only the pages' lists (their client being the data)
    // change.
    using JobIteration = void (*)(pappl_printer_t*, pappl_job_cb_t, void*, int, int);
    static void IterateAllJobs(JobIteration iterate, pappl_printer_t* printer, pappl_job_cb_t cb, void* data,
                               int first_index, int limit);
};
