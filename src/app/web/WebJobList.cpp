/*
 * Adds a row with the failure reason under an aborted job in PAPPL's HTML job lists. Show records
 * the client for the current thread while PAPPL's page function runs; when that page lists jobs,
 * IterateAllJobs recognises the client in the data pointer and puts RowWithReason in place of
 * PAPPL's callback. Other listings pass through unchanged.
 */
#include "web/WebJobList.h"

#include <cctype>

#include "access/JobPrivacy.h"

namespace {

struct ReasonWords {
    pappl_jreason_t reason;
    const char* words;
};

const ReasonWords kReasonWords[] = {
    {PAPPL_JREASON_ABORTED_BY_SYSTEM, "aborted by the system"},
    {PAPPL_JREASON_COMPRESSION_ERROR, "the document's compression cannot be read"},
    {PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the document's format cannot be printed"},
    {PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "the document cannot be printed"},
    {PAPPL_JREASON_ERRORS_DETECTED, "errors were found"},
    {PAPPL_JREASON_JOB_CANCELED_AT_DEVICE, "cancelled at the printer"},
    {PAPPL_JREASON_PRINTER_STOPPED, "the printer is stopped"},
};

// The client of the page being shown on this thread.
thread_local pappl_client_t* t_pageClient = nullptr;

struct Listing {
    pappl_job_cb_t row;  // PAPPL's row of a job
    pappl_client_t* client;
};

void RowWithReason(pappl_job_t* job, void* data)
{
    const Listing* listing = static_cast<const Listing*>(data);
    // Withholding is decided afresh for each job and ended right after PAPPL's row, so it does not
    // carry over to later output.
    JobPrivacy::WithholdOnPage(!JobPrivacy::ClientMaySee(listing->client, job));
    listing->row(job, listing->client);
    JobPrivacy::WithholdOnPage(false);
    // An aborted job's message no longer changes, so it is safe to read.
    const ipp_jstate_t state = papplJobGetState(job);
    const char* message = state == IPP_JSTATE_ABORTED ? papplJobGetMessage(job) : nullptr;
    const std::string reason = WebJobList::ReasonOf(state, message, papplJobGetReasons(job));
    if (!reason.empty()) {
        papplClientHTMLPrintf(listing->client,
                              "              <tr class=\"job-reason\"><td></td><td colspan=\"5\">%s</td></tr>\n",
                              reason.c_str());
    }
}

}  // namespace

std::string WebJobList::ReasonOf(ipp_jstate_t state, const char* message, pappl_jreason_t reasons)
{
    if (state != IPP_JSTATE_ABORTED) {
        return "";
    }
    if (message != nullptr && *message != '\0') {
        return message;
    }
    // Phrases follow the table's order: aborted-by-system with errors-detected gives "Aborted by
    // the system, errors were found". Reasons outside the table add nothing, and an empty result
    // means no extra row.
    std::string words;
    for (const ReasonWords& reason : kReasonWords) {
        if ((reasons & reason.reason) != 0) {
            words += (words.empty() ? "" : ", ") + std::string(reason.words);
        }
    }
    if (!words.empty()) {
        words[0] = static_cast<char>(toupper(static_cast<unsigned char>(words[0])));
    }
    return words;
}

void WebJobList::Show(pappl_client_t* client, pappl_printer_t* printer, Page page)
{
    // Putting back the previous client, not null, keeps an outer page's listing working after a
    // nested Show.
    pappl_client_t* const outer = t_pageClient;
    t_pageClient = client;
    page(client, printer);
    t_pageClient = outer;
}

// PAPPL lists a printer's jobs here, for its pages and its IPP answers alike;
// only the pages' lists (their client being the data) change.
void WebJobList::IterateAllJobs(JobIteration iterate, pappl_printer_t* printer, pappl_job_cb_t cb, void* data,
                                int first_index, int limit)
{
    // Null data would equal a null t_pageClient, hence the separate test for no page.
    if (t_pageClient == nullptr || data != t_pageClient || cb == nullptr) {
        iterate(printer, cb, data, first_index, limit);
        return;
    }
    // This can live on the stack because the iteration finishes its callbacks before returning.
    Listing listing{cb, t_pageClient};
    iterate(printer, RowWithReason, &listing, first_index, limit);
}
