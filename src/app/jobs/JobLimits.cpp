#include "jobs/JobLimits.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/CompletedJobs.h"
#include "base/StopFlag.h"
#include "base/SystemPrinters.h"

namespace JobLimits {
namespace {

Settings g_settings;
std::mutex g_receivingLock;
std::map<pappl_job_t*, http_t*> g_receiving;  // jobs whose document is arriving, and from where

int NumberOption(const char* name, int count, cups_option_t* options, int least, int fallback)
{
    const char* value = cupsGetOption(name, count, options);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long number = strtol(value, &end, 10);
    return *end == '\0' && number >= least && number <= 1000000 ? static_cast<int>(number) : fallback;
}

// Cancels a job that waits for a document which does not come, saying why.
void EndJob(pappl_job_t* job, const std::string& why)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    papplJobSetMessage(job, "%s", why.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    papplJobCancel(job);
}

bool Receiving(pappl_job_t* job)
{
    std::lock_guard<std::mutex> hold(g_receivingLock);
    return g_receiving.count(job) != 0;
}

// The jobs of a printer created without a document that is not arriving now,
// created before `before`.
std::vector<pappl_job_t*> DocumentlessJobs(pappl_printer_t* printer, time_t before)
{
    struct Look {
        time_t before;
        std::vector<pappl_job_t*> found;
    } look{before, {}};
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            auto* look = static_cast<Look*>(data);
            const bool waitsForDocument = papplJobGetState(job) == IPP_JSTATE_HELD &&
                                          papplJobGetFilename(job) == nullptr && !papplJobIsCanceled(job);
            if (waitsForDocument && papplJobGetTimeCreated(job) < look->before) {
                look->found.push_back(job);
            }
        },
        &look, 1, 0);
    return look.found;
}

void EndDocumentlessJobs(pappl_system_t* system)
{
    const time_t before = time(nullptr) - g_settings.jobDocumentTimeout;
    const std::string why = "No document arrived within " + std::to_string(g_settings.jobDocumentTimeout) +
                            " seconds of the job's creation.";
    for (int id : SystemPrinters::Ids(system)) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
        if (printer == nullptr || papplPrinterIsDeleted(printer)) {
            continue;
        }
        for (pappl_job_t* job : DocumentlessJobs(printer, before)) {
            if (!Receiving(job)) {
                EndJob(job, why);
            }
        }
    }
}

// The owner PAPPL gives a job the client creates.
std::string RequestUser(pappl_client_t* client)
{
    const char* user = papplClientGetUsername(client);
    if (user != nullptr && *user != '\0') {
        return user;
    }
    ipp_attribute_t* attribute = ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    return attribute != nullptr ? ippGetString(attribute, 0, nullptr) : "guest";
}

int UnendedJobsOf(pappl_system_t* system, const std::string& user)
{
    struct Count {
        const std::string* user;
        int jobs;
    } count{&user, 0};
    for (int id : SystemPrinters::Ids(system)) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
        if (printer == nullptr) {
            continue;
        }
        papplPrinterIterateActiveJobs(
            printer,
            [](pappl_job_t* job, void* data) {
                auto* count = static_cast<Count*>(data);
                const char* owner = papplJobGetUsername(job);
                if (owner != nullptr && *count->user == owner && papplJobGetState(job) < IPP_JSTATE_CANCELED) {
                    ++count->jobs;
                }
            },
            &count, 1, 0);
    }
    return count.jobs;
}

// A printer deleted while it prints is removed by PAPPL when its job ends:
// its jobs are cancelled, and a document still arriving for one of them is
// cut off, so that a stalled client does not keep the printer.
void EndJobsOfDeletedPrinter(pappl_printer_t* printer)
{
    papplPrinterCancelAllJobs(printer);
    std::lock_guard<std::mutex> hold(g_receivingLock);
    for (const auto& receiving : g_receiving) {
        if (papplJobGetPrinter(receiving.first) == printer) {
            papplJobSetMessage(receiving.first, "The printer was deleted.");
            shutdown(httpGetFd(receiving.second), SHUT_RDWR);
        }
    }
}

void EndJobsOfDeletedPrinters(pappl_system_t* system, std::set<int>& ended)
{
    for (int id : SystemPrinters::Ids(system)) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
        if (printer != nullptr && papplPrinterIsDeleted(printer) && ended.insert(id).second) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Deleted while printing: ending its jobs.");
            EndJobsOfDeletedPrinter(printer);
        }
    }
}

}  // namespace

Settings FromOptions(int count, cups_option_t* options)
{
    const Settings defaults;
    Settings settings;
    settings.documentTimeout = NumberOption("document-timeout", count, options, 1, defaults.documentTimeout);
    settings.jobDocumentTimeout = NumberOption("job-document-timeout", count, options, 1, defaults.jobDocumentTimeout);
    settings.maxJobsPerUser = NumberOption("max-jobs-per-user", count, options, 0, defaults.maxJobsPerUser);
    return settings;
}

void Start(pappl_system_t* system, const Settings& settings)
{
    g_settings = settings;
    // Deleted printers are looked for every second; documentless jobs every
    // quarter of their timeout (at most a minute apart), so such a job ends
    // within a quarter more than its timeout.
    const int interval = std::max(1, std::min(60, settings.jobDocumentTimeout / 4));
    std::thread([system, interval] {
        std::set<int> ended;  // ids of the deleted printers whose jobs were ended
        for (int second = 1;; ++second) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (StopFlag::Stopping()) {
                return;
            }
            EndJobsOfDeletedPrinters(system, ended);
            if (second % interval == 0) {
                EndDocumentlessJobs(system);
            }
            if (second % 10 == 0) {
                CompletedJobs::CleanWhenOverBound(system);
            }
        }
    }).detach();
}

DocumentWatch::DocumentWatch(pappl_client_t* client, pappl_job_t* job) : m_http(papplClientGetHTTP(client)), m_job(job)
{
    {
        std::lock_guard<std::mutex> hold(g_receivingLock);
        g_receiving[job] = m_http;
    }
    httpSetTimeout(m_http, g_settings.documentTimeout, OnTimeout, this);
}

DocumentWatch::~DocumentWatch()
{
    // libcups keeps a timeout once set: the connection's later reads wait as
    // long as PAPPL's own wait for a request, and call no one.
    httpSetTimeout(m_http, 3600.0, nullptr, nullptr);
    if (m_timedOut) {
        // What the client may still send is not a request.
        httpShutdown(m_http);
        // PAPPL takes a cut-off picture or PDF as received and queues its
        // job, which the cancel at the timeout only marked while the document
        // arrived: waiting behind another job or for a paused printer, it
        // would end only when its turn came. It ends now.
        if (papplJobGetState(m_job) < IPP_JSTATE_CANCELED) {
            papplJobCancel(m_job);
        }
    }
    std::lock_guard<std::mutex> hold(g_receivingLock);
    g_receiving.erase(m_job);
}

int DocumentWatch::OnTimeout(http_t*, void* data)
{
    auto* watch = static_cast<DocumentWatch*>(data);
    if (!watch->m_timedOut) {
        watch->m_timedOut = true;
        EndJob(watch->m_job,
               "The client sent no document data for " + std::to_string(g_settings.documentTimeout) + " seconds.");
    }
    return 0;
}

bool MayCreateJob(pappl_client_t* client)
{
    const ipp_op_t operation = ippGetOperation(papplClientGetRequest(client));
    if (g_settings.maxJobsPerUser == 0 || (operation != IPP_OP_CREATE_JOB && operation != IPP_OP_PRINT_JOB)) {
        return true;
    }
    const std::string user = RequestUser(client);
    if (UnendedJobsOf(papplClientGetSystem(client), user) < g_settings.maxJobsPerUser) {
        return true;
    }
    papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "User '%s' has %d jobs that have not ended.",
                          user.c_str(), g_settings.maxJobsPerUser);
    return false;
}

}  // namespace JobLimits
