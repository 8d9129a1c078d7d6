#include "jobs/JobOrder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "jobs/DocumentFilter.h"
#include "pappl/calls/PrivateCalls.h"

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

std::mutex g_streamLock;
std::set<int> g_streaming;  // ids of the printers with a raster job being streamed

// Whether a job of the printer other than `job` prints or waits to print.
bool OtherJobComesFirst(pappl_printer_t* printer, pappl_job_t* job)
{
    struct Look {
        pappl_job_t* job;
        bool found;
    } look{job, false};
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* other, void* data) {
            auto* look = static_cast<Look*>(data);
            const ipp_jstate_t state = papplJobGetState(other);
            const bool waits = state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING ||
                               state == IPP_JSTATE_STOPPED ||
                               (state == IPP_JSTATE_HELD && JobOrder::HeldForOrder(other));
            look->found = look->found || (other != look->job && waits);
        },
        &look, 1, 0);
    return look.found;
}

bool MayStream(pappl_job_t* job)
{
    pappl_printer_t* printer = papplJobGetPrinter(job);
    return papplPrinterGetState(printer) == IPP_PSTATE_IDLE && !papplPrinterIsHoldingNewJobs(printer) &&
           (papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0 && !OtherJobComesFirst(printer, job);
}

using Place = std::pair<int, int>;  // 0 for a streamed job, 1 for a queued one; the job id

}  // namespace

// PAPPL submits every received document here (IPP, web interface, test
// card): a job that would otherwise be picked before older ones is held, and
// then PAPPL's own submission runs.
void JobOrder::SubmitFile(FileSubmit submit, pappl_job_t* job, const char* filename)
{
    Ordering ordering;
    if (MustWaitAtSubmission(job)) {
        HoldUnstarted(job);
    }
    submit(job, filename);
}

// PAPPL looks for a job to start here, after a job, a submission, a release
// (Release-Job, Release-Held-New-Jobs) or a resume, and starts the newest
// waiting job; several jobs released together would start newest first. So
// a printer that is not printing first has every waiting job but the oldest
// held, and no queued job starts while a raster job is streamed to the
// printer (the stream's end looks again).
void JobOrder::CheckJobs(JobCheck check, pappl_printer_t* printer)
{
    if (Streaming(printer)) {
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

JobOrder::StreamTurn::StreamTurn(pappl_job_t* job) : m_printer(papplJobGetPrinter(job))
{
    std::lock_guard<std::mutex> hold(g_streamLock);
    const int id = papplPrinterGetID(m_printer);
    m_taken = g_streaming.count(id) == 0 && MayStream(job);
    if (m_taken) {
        g_streaming.insert(id);
    }
}

JobOrder::StreamTurn::~StreamTurn()
{
    if (!m_taken) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_streamLock);
        g_streaming.erase(papplPrinterGetID(m_printer));
    }
    PapplPrivate::PrinterCheckJobs(m_printer);
}

bool JobOrder::Streaming(pappl_printer_t* printer)
{
    std::lock_guard<std::mutex> hold(g_streamLock);
    return g_streaming.count(papplPrinterGetID(printer)) != 0;
}

struct JobOrder::CardTurn::PrinterTurn {
    bool busy = false;
    // The jobs that wait, in the order they take the turn. PAPPL may start
    // one job on two threads (two checks for new jobs at once); each start
    // waits for its own turn.
    std::multiset<Place> waiting;
};

namespace {

// The card turns of all printers.
struct Turns {
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, JobOrder::CardTurn::PrinterTurn> printers;  // by printer id; entries stay where they are
};

Turns& SharedTurns()
{
    static Turns turns;
    return turns;
}

}  // namespace

void JobOrder::CardTurn::Take(pappl_job_t* job)
{
    Turns& turns = SharedTurns();
    // A job without a spooled document is a raster job streamed from its client.
    const bool streamed = papplJobGetFilename(job) == nullptr;
    const Place place{streamed ? 0 : 1, papplJobGetID(job)};
    std::unique_lock<std::mutex> hold(turns.lock);
    m_printer = &turns.printers[papplPrinterGetID(papplJobGetPrinter(job))];
    PrinterTurn& printer = *m_printer;
    printer.waiting.insert(place);
    turns.changed.wait(hold, [&] { return !printer.busy && *printer.waiting.begin() == place; });
    printer.waiting.erase(printer.waiting.begin());
    printer.busy = true;
}

JobOrder::CardTurn::~CardTurn()
{
    if (m_printer == nullptr) {
        return;
    }
    Turns& turns = SharedTurns();
    {
        std::lock_guard<std::mutex> hold(turns.lock);
        m_printer->busy = false;
    }
    turns.changed.notify_all();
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
