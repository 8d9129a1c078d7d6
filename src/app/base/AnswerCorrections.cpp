#include "base/AnswerCorrections.h"

#include <cstring>
#include <vector>

namespace {

const char* const kHoldReason = "job-hold-until-specified";

// "tls" for an ipps URI, "none" for any other.
const char* SecurityOf(const char* uri)
{
    return uri != nullptr && strncmp(uri, "ipps:", 5) == 0 ? "tls" : "none";
}

// The values are made anew: libcups changes no value of an attribute PAPPL
// copied without its strings, and deletes none of its values.
void CorrectUriSecurity(ipp_t* answer, ipp_attribute_t* uris, ipp_attribute_t* security)
{
    std::vector<const char*> values;
    for (int i = 0; i < ippGetCount(uris); ++i) {
        values.push_back(SecurityOf(ippGetString(uris, i, nullptr)));
    }
    const ipp_tag_t group = ippGetGroupTag(security);
    ippDeleteAttribute(answer, security);
    ippAddStrings(answer, group, IPP_CONST_TAG(IPP_TAG_KEYWORD), "uri-security-supported",
                  static_cast<int>(values.size()), nullptr, values.data());
}

}  // namespace

size_t AnswerCorrections::CountAttributes(ipp_t* ipp)
{
    size_t count = 0;
    for (ipp_attribute_t* attr = ippFirstAttribute(ipp); attr != nullptr; attr = ippNextAttribute(ipp)) {
        ++count;
    }
    return count;
}

void AnswerCorrections::CorrectPrinter(ipp_t* answer, size_t first, int printerId)
{
    ipp_attribute_t* id = nullptr;
    ipp_attribute_t* uris = nullptr;
    ipp_attribute_t* security = nullptr;
    size_t index = 0;
    for (ipp_attribute_t* attr = ippFirstAttribute(answer); attr != nullptr; attr = ippNextAttribute(answer), ++index) {
        const char* name = ippGetName(attr);
        if (index < first || name == nullptr) {
            continue;
        }
        if (id == nullptr && strcmp(name, "printer-id") == 0 && ippGetValueTag(attr) == IPP_TAG_INTEGER) {
            id = attr;
        } else if (uris == nullptr && strcmp(name, "printer-uri-supported") == 0) {
            uris = attr;
        } else if (security == nullptr && strcmp(name, "uri-security-supported") == 0) {
            security = attr;
        }
    }
    if (id != nullptr) {
        ippSetInteger(answer, &id, 0, printerId);
    }
    if (uris != nullptr && security != nullptr) {
        CorrectUriSecurity(answer, uris, security);
    }
}

void AnswerCorrections::AddHoldReason(ipp_t* state, ipp_tag_t group)
{
    ipp_attribute_t* reasons = ippFindAttribute(state, "job-state-reasons", IPP_TAG_ZERO);
    if (reasons == nullptr) {
        ippAddString(state, group, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons", nullptr, kHoldReason);
    } else if (!ippContainsString(reasons, kHoldReason)) {
        ippSetString(state, &reasons, ippGetCount(reasons), kHoldReason);
    }
}

// PAPPL adds a printer's attributes to an answer here (Get-Printer-Attributes,
// Get-Printers, Create-Printer), with the printer's lock held.
void AnswerCorrections::CopyPrinterAttributes(PrinterCopy copy, pappl_printer_t* printer, pappl_client_t* client,
                                              cups_array_t* ra, const char* format)
{
    ipp_t* answer = papplClientGetResponse(client);
    const size_t first = AnswerCorrections::CountAttributes(answer);
    copy(printer, client, ra, format);
    AnswerCorrections::CorrectPrinter(answer, first, papplPrinterGetID(printer));
}

// PAPPL adds a job's job-state, job-state-message and job-state-reasons to an
// answer or an event here, with the job's lock held. A job held for its
// job-hold-until has its attributes made apart, put right, then added.
void AnswerCorrections::CopyJobState(JobStateCopy copy, pappl_job_t* job, ipp_tag_t group, ipp_t* ipp, cups_array_t* ra)
{
    const bool reasonsAsked = ra == nullptr || cupsArrayFind(ra, const_cast<char*>("job-state-reasons")) != nullptr;
    if (!reasonsAsked || (papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0) {
        copy(job, group, ipp, ra);
        return;
    }
    ipp_t* state = ippNew();
    copy(job, group, state, ra);
    AnswerCorrections::AddHoldReason(state, group);
    ippCopyAttributes(ipp, state, 0, nullptr, nullptr);
    ippDelete(state);
}
