#include "server/ServerStop.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "base/StopFlag.h"
#include "jobs/RasterDriver.h"

namespace {

const auto kPoll = std::chrono::milliseconds(100);
// How long a stopping card job may take to reach its next command.
const auto kJobStopWait = std::chrono::seconds(5);

// Set by the signal handler and read by the watcher: a lock-free atomic is
// safe in both places.
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The watcher asks the system only under this lock, and PAPPL deletes the
// system only under it (BeforeSystemDelete): a server that ends
// without the watcher's stop (it never ran, or its loop ended on its own)
// would otherwise be freed while the watcher still looks at it.
std::mutex g_systemLock;
bool g_systemDeleted = false;  // guarded by g_systemLock
bool g_stopTakenOver = false;  // guarded by g_systemLock: the watcher ends the process

void NoteSignal(int)
{
    g_signalled = true;
}

// PAPPL installs its own handlers just after the system starts running; ours
// take their place, and take it again should PAPPL's come after them.
void CatchStopSignals()
{
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction current = {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler != NoteSignal) {
            struct sigaction action = {};
            action.sa_handler = NoteSignal;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    }
}

// Asks `holds` of the system every poll, under the lock, until it holds; false
// when PAPPL deleted the system first. `between` runs between two polls.
template <typename Holds, typename Between>
bool WaitForSystem(Holds holds, Between between)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(g_systemLock);
            if (g_systemDeleted) {
                return false;
            }
            if (holds()) {
                return true;
            }
        }
        std::this_thread::sleep_for(kPoll);
        between();
    }
}

bool WaitForRunningSystem(pappl_system_t* system)
{
    return WaitForSystem([system] { return g_signalled || papplSystemIsRunning(system); }, [] {});
}

// Waits for a stop request and takes the stop over, so that PAPPL no longer
// deletes the system.
bool WaitForStopRequest(pappl_system_t* system)
{
    return WaitForSystem(
        [system] {
            g_stopTakenOver = g_signalled || papplSystemIsShutdown(system);
            return g_stopTakenOver;
        },
        CatchStopSignals);
}

void WaitForCardJobsToStop()
{
    const auto deadline = std::chrono::steady_clock::now() + kJobStopWait;
    while (RasterDriver::CardJobsRunning() > StopFlag::Parked() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace

void ServerStop::Watch(pappl_system_t* system, std::function<void()> save)
{
    std::thread([system, save = std::move(save)] {
        if (!WaitForRunningSystem(system)) {
            return;
        }
        CatchStopSignals();
        if (!WaitForStopRequest(system)) {
            return;
        }
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the queued jobs are kept for the next start.");
        // Saved before the printing job is stopped, while it still counts as
        // printing: it is queued again for the next start.
        save();
        StopFlag::Raise();
        WaitForCardJobsToStop();
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
        _exit(0);
    }).detach();
}

void ServerStop::BeforeSystemDelete()
{
    bool watcherEndsTheProcess;
    {
        std::lock_guard<std::mutex> hold(g_systemLock);
        watcherEndsTheProcess = g_stopTakenOver;
        g_systemDeleted = !watcherEndsTheProcess;
    }
    // Not a parked card job: the watcher counts those.
    while (watcherEndsTheProcess) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
