#include "jobs/JobOrder.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "jobs/DocumentFilter.h"
#include "pappl/Seam.h"
#include "jobs/RasterIntake.h"

namespace {

using JobKey = std::pair<int, int>;  // printer id, job id

std::mutex g_lock;
std::set<JobKey> g_held;

// Between the end of a card job and the start of the next, a printer is in
// its hand-over: PAPPL is about to pick a job, and it picks the newest
// waiting one. A job submitted then is held when an older one waits. This
// lock orders the hand-over's start (the holds), its end (the releases) and
// each submission (the check, the hold and PAPPL's own submission).
std::mutex g_handoverLock;
std::set<int> g_inHandover;  // printer ids, guarded by g_handoverLock

// Whether this thread holds g_handoverLock. Holding and releasing jobs makes
// PAPPL look for a job to start, which comes back to this file (PAPPL's check
// for new jobs below); that check then leaves the order to the caller.
thread_local bool t_ordering = false;

class Ordering {
public:
    Ordering() : m_handover(g_handoverLock) { t_ordering = true; }
    ~Ordering() { t_ordering = false; }
    Ordering(const Ordering&) = delete;
    Ordering& operator=(const Ordering&) = delete;

private:
    std::lock_guard<std::mutex> m_handover;
};

JobKey KeyOf(pappl_job_t* job)
{
    return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
}

// The printer's waiting jobs of printable formats, oldest first. The job
// list is read under the printer's lock; the jobs are changed after it.
std::vector<pappl_job_t*> WaitingJobs(pappl_printer_t* printer, pappl_job_t* except)
{
    struct Found {
        pappl_job_t* except;
        std::vector<pappl_job_t*> jobs;
    } found{except, {}};
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            auto* found = static_cast<Found*>(data);
            const ipp_jstate_t state = papplJobGetState(job);
            const bool ours = state == IPP_JSTATE_HELD && JobOrder::HeldForOrder(job);
            if (job != found->except && (state == IPP_JSTATE_PENDING || ours) &&
                DocumentFilter::IsPrintable(papplJobGetFormat(job))) {
                found->jobs.push_back(job);
            }
        },
        &found, 1, 0);
    std::sort(found.jobs.begin(), found.jobs.end(),
              [](pappl_job_t* a, pappl_job_t* b) { return papplJobGetID(a) < papplJobGetID(b); });
    return found.jobs;
}

// Releases a job held for the order; whether it was one.
bool Release(pappl_job_t* job)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_held.erase(KeyOf(job)) == 0) {
            return false;
        }
    }
    papplJobRelease(job, nullptr);
    return true;
}

void ReleaseAll(pappl_printer_t* printer)
{
    Ordering ordering;
    g_inHandover.erase(papplPrinterGetID(printer));
    for (pappl_job_t* job : WaitingJobs(printer, nullptr)) {
        if (papplJobGetState(job) == IPP_JSTATE_HELD) {
            Release(job);
        }
    }
}

// Holds a job that has not started yet (pending, or still being received).
void HoldUnstarted(pappl_job_t* job)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_held.insert(KeyOf(job));
    }
    if (!papplJobHold(job, nullptr, "indefinite", 0)) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_held.erase(KeyOf(job));
    }
}

void Hold(pappl_job_t* job)
{
    if (papplJobGetState(job) == IPP_JSTATE_PENDING) {
        HoldUnstarted(job);
    }
}

// Holds every waiting job of the printer but the oldest (and `except`),
// then releases the oldest if it was held for the order: whether it was (its
// release had PAPPL look for a job to start). The holds come first, so that
// PAPPL's pick at the release finds only the oldest waiting.
bool LeaveOnlyTheOldestWaiting(pappl_printer_t* printer, pappl_job_t* except)
{
    g_inHandover.insert(papplPrinterGetID(printer));
    const std::vector<pappl_job_t*> waiting = WaitingJobs(printer, except);
    if (waiting.empty()) {
        return false;
    }
    std::for_each(waiting.begin() + 1, waiting.end(), Hold);
    return Release(waiting.front());
}

// Whether a job being submitted must wait: its printer is in its hand-over
// and an older printable job waits there.
bool MustWaitAtSubmission(pappl_job_t* job)
{
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const char* format = papplJobGetFormat(job);
    if (g_inHandover.count(papplPrinterGetID(printer)) == 0 || format == nullptr ||
        !DocumentFilter::IsPrintable(format)) {
        return false;
    }
    const std::vector<pappl_job_t*> waiting = WaitingJobs(printer, job);
    return !waiting.empty() && papplJobGetID(waiting.front()) < papplJobGetID(job);
}

}  // namespace

// PAPPL submits every received document here (IPP, web interface, test
// card); the application defines it to hold a job that would otherwise be
// picked before older ones, and then calls PAPPL's own.
extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename)
{
    using Function = void (*)(pappl_job_t*, const char*);
    static const Function submit = Seam::Library<Function>("_papplJobSubmitFile");
    Ordering ordering;
    if (MustWaitAtSubmission(job)) {
        HoldUnstarted(job);
    }
    submit(job, filename);
}

// PAPPL looks for a job to start here, after a job, a submission, a release
// (Release-Job, Release-Held-New-Jobs) or a resume, and starts the newest
// waiting job; several jobs released together would start newest first. The
// application defines it so that a printer that is not printing first has
// every waiting job but the oldest held, and so that no queued job starts
// while a raster job is streamed to the printer (the stream's end looks
// again).
extern "C" void _papplPrinterCheckJobs(pappl_printer_t* printer)
{
    using Function = void (*)(pappl_printer_t*);
    static const Function check = Seam::Library<Function>("_papplPrinterCheckJobs");
    if (RasterIntake::Streaming(printer)) {
        return;
    }
    if (!t_ordering && papplPrinterGetState(printer) != IPP_PSTATE_PROCESSING) {
        Ordering ordering;
        if (LeaveOnlyTheOldestWaiting(printer, nullptr)) {
            return;
        }
    }
    check(printer);
}

// A printer found idle at two looks a second apart has had PAPPL's pick
// already: its held jobs are released. (A single look may fall between the
// end of one job and the start of the next.)
void JobOrder::Watch(pappl_system_t* system)
{
    std::thread([system] {
        std::map<int, int> idleLooks;  // printer id: looks in a row that found it idle
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            bool anyHeld;
            {
                std::lock_guard<std::mutex> hold(g_lock);
                anyHeld = !g_held.empty();
            }
            const int printers = anyHeld ? papplSystemGetNextPrinterID(system) : 0;
            for (int id = 1; id < printers; ++id) {
                pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
                const bool idle = printer != nullptr && papplPrinterGetState(printer) != IPP_PSTATE_PROCESSING;
                idleLooks[id] = idle ? idleLooks[id] + 1 : 0;
                if (idleLooks[id] >= 2) {
                    ReleaseAll(printer);
                }
            }
        }
    }).detach();
}

void JobOrder::JobEnding(pappl_printer_t* printer, pappl_job_t* ending)
{
    Ordering ordering;
    LeaveOnlyTheOldestWaiting(printer, ending);
}

void JobOrder::JobStarting(pappl_printer_t* printer)
{
    ReleaseAll(printer);
}

bool JobOrder::HeldForOrder(pappl_job_t* job)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_held.count(KeyOf(job)) != 0;
}
