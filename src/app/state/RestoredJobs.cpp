#include "state/RestoredJobs.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "jobs/JobOrder.h"
#include "state/StateFile.h"
#include "base/SystemPrinters.h"

namespace {

bool CannotResume(pappl_job_t* job)
{
    if (papplJobGetState(job) != IPP_JSTATE_ABORTED) {
        return false;
    }
    const bool savedAsNotResumed =
        (papplJobGetReasons(job) & StateFile::kNotResumedReasons) == StateFile::kNotResumedReasons;
    const bool abortedByLoader = papplJobGetTimeCompleted(job) == 0;
    return savedAsNotResumed || abortedByLoader;
}

// Removes every file of the job in the spool directory: its attribute file,
// what arrived of its document, their temporary copies. All their names start
// with "p<printer id>j<job id>-".
void RemoveSpoolFiles(pappl_job_t* job)
{
    char attributeFile[1024];
    papplJobOpenFile(job, attributeFile, sizeof attributeFile, nullptr, "ipp", "x");
    const std::filesystem::path path(attributeFile);
    const std::string name = path.filename().string();
    const size_t stemEnd = name.find('-');
    if (stemEnd == std::string::npos) {
        return;
    }
    const std::string stem = name.substr(0, stemEnd + 1);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        if (entry.path().filename().string().compare(0, stem.size(), stem) == 0) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

void ReportIfUnresumable(pappl_job_t* job, void*)
{
    if (!CannotResume(job)) {
        return;
    }
    papplJobSetReasons(job, StateFile::kNotResumedReasons, PAPPL_JREASON_JOB_PRINTING);
    papplJobSetMessage(job, "%s", RestoredJobs::kNotResumedMessage);
    RemoveSpoolFiles(job);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", RestoredJobs::kNotResumedMessage);
}

// Runs on a thread of its own, holding no lock of PAPPL's.
void StartWaitingJobs(pappl_system_t* system)
{
    for (int id : SystemPrinters::Ids(system)) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
        // A restored printer is never paused (PAPPL does not save that), so
        // resuming it only starts its jobs. One that is already printing
        // goes on to the next job by itself.
        if (printer != nullptr && papplPrinterGetNumberOfActiveJobs(printer) > 0 &&
            papplPrinterGetState(printer) == IPP_PSTATE_IDLE) {
            // PAPPL would pick the newest restored job first.
            JobOrder::JobEnding(printer, nullptr);
            papplPrinterResume(printer);
        }
    }
}

// PAPPL runs its timers with the system's lock held; starting a printer's
// jobs takes the printer's lock, so it is left to a thread.
bool StartFromTimer(pappl_system_t* system, void*)
{
    std::thread(StartWaitingJobs, system).detach();
    return false;
}

}  // namespace

const char* const RestoredJobs::kNotResumedMessage =
    "The job could not be resumed after the restart: its document was not kept";

void RestoredJobs::ReportUnresumable(pappl_system_t* system)
{
    for (int id : SystemPrinters::Ids(system)) {
        if (pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr)) {
            papplPrinterIterateAllJobs(printer, ReportIfUnresumable, nullptr, 1, 0);
        }
    }
}

void RestoredJobs::StartWhenRunning(pappl_system_t* system)
{
    papplSystemAddTimerCallback(system, 0, 0, StartFromTimer, nullptr);
}
