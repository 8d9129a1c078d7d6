#pragma once
// What one client or user can hold of the server, each bound a server option:
// - document-timeout=SECONDS (60): a client that sends no document data for
//   this long, streamed or spooled, is cut off; its job is cancelled with the
//   reason in its job-state-message and "aborted-by-system" among its reasons;
// - job-document-timeout=SECONDS (900): a job created without its document
//   (Create-Job) that has received none this long after its creation ends the
//   same way;
// - max-jobs-per-user=N (1000, 0 for no bound): the jobs one user may have not
//   yet ended, on all printers together; a further Create-Job or Print-Job is
//   refused with client-error-not-possible.
// And a printer deleted while it prints (PAPPL removes it once its job has
// ended) has its jobs cancelled at once, a document still arriving for one
// of them cut off.

#include <pappl/pappl.h>

namespace JobLimits {

struct Settings {
    int documentTimeout = 60;
    int jobDocumentTimeout = 900;
    int maxJobsPerUser = 1000;
};

// The settings from the server's options; a value that is not a number of at
// least 1 (0 for max-jobs-per-user) leaves the default.
Settings FromOptions(int count, cups_option_t* options);

// Takes the settings and starts ending jobs whose document does not come
// (and, on the same thread, keeping the completed jobs to their bound).
void Start(pappl_system_t* system, const Settings& settings);

// While it lives, reads of the client's document that wait longer than the
// document timeout end the document and the job.
class DocumentWatch {
public:
    DocumentWatch(pappl_client_t* client, pappl_job_t* job);
    ~DocumentWatch();
    DocumentWatch(const DocumentWatch&) = delete;
    DocumentWatch& operator=(const DocumentWatch&) = delete;

    bool TimedOut() const { return m_timedOut; }

private:
    static int OnTimeout(http_t* http, void* data);

    http_t* m_http;
    pappl_job_t* m_job;
    bool m_timedOut = false;
};

// Whether the request's user may create one more job; when not, the client is
// answered with the reason.
bool MayCreateJob(pappl_client_t* client);

}  // namespace JobLimits
