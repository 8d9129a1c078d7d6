#include "jobs/RasterIntake.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "jobs/JobLimits.h"
#include "jobs/JobOrder.h"
#include "pappl/calls/PrivateCalls.h"

namespace {

bool IsRaster(const char* format)
{
    return format != nullptr && (strcmp(format, "image/pwg-raster") == 0 || strcmp(format, "image/urf") == 0);
}

// The words PAPPL gives a job's state when the job has no message of its own.
const char* StateWords(pappl_job_t* job)
{
    switch (papplJobGetState(job)) {
    case IPP_JSTATE_PENDING:
        return "Job pending.";
    case IPP_JSTATE_HELD:
        return papplJobGetAttribute(job, "job-hold-until") != nullptr ? "Job held." : "Job created.";
    case IPP_JSTATE_PROCESSING:
        return papplJobIsCanceled(job) ? "Job canceling." : "Job printing.";
    case IPP_JSTATE_STOPPED:
        return "Job stopped.";
    case IPP_JSTATE_CANCELED:
        return "Job canceled.";
    case IPP_JSTATE_ABORTED:
        return "Job aborted.";
    default:
        return "Job completed.";
    }
}

void AddJobReasons(ipp_t* response, pappl_job_t* job)
{
    const unsigned reasons = papplJobGetReasons(job);
    std::vector<const char*> keywords;
    for (unsigned bit = 1; bit != 0 && bit <= reasons; bit <<= 1) {
        const char* keyword =
            (reasons & bit) != 0 ? PapplPrivate::JobReasonString(static_cast<pappl_jreason_t>(bit)) : nullptr;
        if (keyword != nullptr) {
            keywords.push_back(keyword);
        }
    }
    if (keywords.empty()) {
        keywords.push_back("none");
    }
    ippAddStrings(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons",
                  static_cast<int>(keywords.size()), nullptr, keywords.data());
}

// The answer to a request whose document was taken: the job's id, URI and
// state, as PAPPL answers Print-Job and Send-Document.
void AnswerTaken(pappl_client_t* client, pappl_job_t* job)
{
    ipp_t* response = papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", papplJobGetID(job));
    if (ipp_attribute_t* uri = papplJobGetAttribute(job, "job-uri")) {
        ippCopyAttribute(response, uri, 0);
    }
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", static_cast<int>(papplJobGetState(job)));
    char message[1024];
    const char* own = papplJobGetMessage(job);
    snprintf(message, sizeof message, "%s", own != nullptr ? own : StateWords(job));
    ippAddString(response, IPP_TAG_JOB, IPP_TAG_TEXT, "job-state-message", nullptr, message);
    AddJobReasons(response, job);
}

// Reads what is left of the request's document, so that the connection can
// carry the answer and further requests.
void DiscardDocument(http_t* http)
{
    char buffer[16384];
    if (httpGetState(http) == HTTP_STATE_POST_RECV) {
        while (httpRead2(http, buffer, sizeof buffer) > 0) {
        }
    }
}

// A document that could not be kept: the job is cancelled (it never waited)
// and the client told why.
void FailSpool(pappl_client_t* client, pappl_job_t* job, const char* filename, const std::string& why)
{
    if (filename != nullptr) {
        unlink(filename);
    }
    DiscardDocument(papplClientGetHTTP(client));
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    papplJobSetMessage(job, "%s", why.c_str());
    papplJobCancel(job);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "%s", why.c_str());
}

bool WriteAll(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Keeps the document in the spool directory and submits the job to the
// queue, as PAPPL does for documents that are not raster.
void Spool(pappl_client_t* client, pappl_job_t* job)
{
    char filename[1024];
    const int fd = papplJobOpenFile(job, filename, sizeof filename, nullptr, nullptr, "w");
    if (fd < 0) {
        FailSpool(client, job, nullptr, std::string("Unable to create print file: ") + strerror(errno));
        return;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Created job file \"%s\", format \"%s\".", filename, papplJobGetFormat(job));
    http_t* http = papplClientGetHTTP(client);
    char buffer[16384];
    ssize_t bytes;
    size_t total = 0;
    while ((bytes = httpRead2(http, buffer, sizeof buffer)) > 0) {
        if (!WriteAll(fd, buffer, static_cast<size_t>(bytes))) {
            const std::string why = std::string("Unable to write print file: ") + strerror(errno);
            close(fd);
            FailSpool(client, job, filename, why);
            return;
        }
        total += static_cast<size_t>(bytes);
    }
    if (close(fd) != 0 || bytes < 0) {
        FailSpool(client, job, filename,
                  bytes < 0 ? "Unable to read print file."
                            : std::string("Unable to write print file: ") + strerror(errno));
        return;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Received %lu bytes of document data.", static_cast<unsigned long>(total));
    if (papplJobGetState(job) == IPP_JSTATE_HELD) {
        PapplPrivate::JobSubmitFile(job, filename);
    } else {
        unlink(filename);  // cancelled while it arrived
    }
    AnswerTaken(client, job);
}

}  // namespace

// PAPPL receives each document of a job here. A raster job is streamed by
// PAPPL's own function when the printer is idle and spooled otherwise; every
// other document goes to PAPPL's own function, which spools it.
void RasterIntake::CopyDocumentData(DocumentCopy copy, pappl_client_t* client, pappl_job_t* job)
{
    JobLimits::DocumentWatch watch(client, job);
    if (!IsRaster(papplJobGetFormat(job))) {
        copy(client, job);
        return;
    }
    JobOrder::StreamTurn turn(job);
    if (turn.Taken()) {
        copy(client, job);
    } else {
        Spool(client, job);
    }
}
