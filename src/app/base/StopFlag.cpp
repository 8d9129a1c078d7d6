/*
 * Keeps the stop state in two process-wide atomics, so threads can poll it without a lock.
 */
#include "base/StopFlag.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> g_stopping{false};
std::atomic<int> g_parked{0};

}  // namespace

void StopFlag::Raise()
{
    g_stopping = true;
}

bool StopFlag::Stopping()
{
    return g_stopping;
}

void StopFlag::Park()
{
    // Counted before the loop, which never ends.
    ++g_parked;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

int StopFlag::Parked()
{
    return g_parked;
}
