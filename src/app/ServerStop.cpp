#include "ServerStop.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "RasterDriver.h"

namespace {

const auto kPoll = std::chrono::milliseconds(100);
// How long a stopping card job may take to reach its next command.
const auto kJobStopWait = std::chrono::seconds(5);

volatile std::sig_atomic_t g_signalled = 0;
std::atomic<bool> g_stopping{false};
std::atomic<int> g_parked{0};

void NoteSignal(int)
{
    g_signalled = 1;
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

void WaitForRunningSystem(pappl_system_t* system)
{
    while (!papplSystemIsRunning(system) && !g_signalled) {
        std::this_thread::sleep_for(kPoll);
    }
}

void WaitForStopRequest(pappl_system_t* system)
{
    while (!g_signalled && !papplSystemIsShutdown(system)) {
        std::this_thread::sleep_for(kPoll);
        CatchStopSignals();
    }
}

void WaitForCardJobsToStop()
{
    const auto deadline = std::chrono::steady_clock::now() + kJobStopWait;
    while (RasterDriver::CardJobsRunning() > g_parked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace

void ServerStop::Watch(pappl_system_t* system, std::function<void()> save)
{
    std::thread([system, save = std::move(save)] {
        WaitForRunningSystem(system);
        CatchStopSignals();
        WaitForStopRequest(system);
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the queued jobs are kept for the next start.");
        // Saved before the printing job is stopped, while it still counts as
        // printing: it is queued again for the next start.
        save();
        g_stopping = true;
        WaitForCardJobsToStop();
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
        _exit(0);
    }).detach();
}

bool ServerStop::Stopping()
{
    return g_stopping;
}

void ServerStop::Park()
{
    ++g_parked;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
