/*
 * Holds one process-wide save callback behind a mutex and runs it on the caller's thread.
 */
#include "base/StateSaving.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_lock;
std::function<bool()> g_save;

}  // namespace

void StateSaving::SetSaver(std::function<bool()> save)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_save = std::move(save);
}

bool StateSaving::SaveNow()
{
    // The copy lets the saver run with the lock released.
    std::function<bool()> save;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        save = g_save;
    }
    return !save || save();
}
