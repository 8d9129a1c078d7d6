#include "jobs/CompletedJobs.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "devices/CardsimDevice.h"
#include "base/SystemPrinters.h"
#include "pappl/calls/PrivateCalls.h"

namespace {

// The cleaner's walk on this thread: the list it walks (the first one it asks
// for the first element of), how many jobs that list held at the last step,
// and the jobs the walk has given, oldest first.
struct Walk {
    bool cleaning = false;
    cups_array_t* list = nullptr;
    int countAtStart = 0;
    int count = 0;
    std::vector<std::pair<std::string, int>> given;  // printer name, job id
};

thread_local Walk t_walk;

void* Given(void* element)
{
    if (element != nullptr) {
        auto* job = static_cast<pappl_job_t*>(element);
        // Neither accessor takes a lock: the cleaner holds the printer's.
        t_walk.given.emplace_back(papplPrinterGetName(papplJobGetPrinter(job)), papplJobGetID(job));
    }
    return element;
}

bool Walked(cups_array_t* list)
{
    if (!t_walk.cleaning) {
        return false;
    }
    if (t_walk.list == nullptr) {
        t_walk.list = list;
        t_walk.countAtStart = cupsArrayCount(list);
        t_walk.count = t_walk.countAtStart;
    }
    return list == t_walk.list;
}

}  // namespace

void* CompletedJobs::First(ArrayStep first, cups_array_t* list)
{
    return Walked(list) ? Given(cupsArrayLast(list)) : first(list);
}

// After the cleaner has removed the job it was given, the oldest job left
// comes next; after one it kept, the one before it.
void* CompletedJobs::Next(ArrayStep next, cups_array_t* list)
{
    if (!Walked(list)) {
        return next(list);
    }
    const int count = cupsArrayCount(list);
    const bool removed = count < t_walk.count;
    t_walk.count = count;
    return Given(removed ? cupsArrayLast(list) : cupsArrayPrev(list));
}

void CompletedJobs::Clean(Cleaner clean, pappl_printer_t* printer)
{
    t_walk = Walk{};
    t_walk.cleaning = true;
    clean(printer);
    t_walk.cleaning = false;
    // The jobs removed are the first ones given: the walk stops at the first
    // job kept.
    const int before = static_cast<int>(t_walk.given.size());
    const int left = t_walk.list != nullptr ? cupsArrayCount(t_walk.list) : 0;
    const int removed = t_walk.list != nullptr ? std::min(before, t_walk.countAtStart - left) : 0;
    for (int i = 0; i < removed; ++i) {
        CardsimDevice::RemoveJobFolders(t_walk.given[i].first, t_walk.given[i].second);
    }
    t_walk = Walk{};
}

namespace CompletedJobs {

void CleanNow(pappl_system_t* system)
{
    papplSystemCleanJobs(system);
}

void CleanWhenOverBound(pappl_system_t* system)
{
    for (int id : SystemPrinters::Ids(system)) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
        const int bound = printer != nullptr ? papplPrinterGetMaxCompletedJobs(printer) : 0;
        if (bound > 0 && papplPrinterGetNumberOfCompletedJobs(printer) > bound) {
            PapplPrivate::SystemNeedClean(system);
            return;
        }
    }
}

}  // namespace CompletedJobs
