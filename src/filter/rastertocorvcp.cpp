// CUPS raster filter for the Corvale ID-card printers.
//
// Exit status: 0 when the job completed or was cancelled by SIGTERM; 1 when it
// failed, with one "ERROR: <reason>" line on standard error so that CUPS marks
// the job as failed and shows why. Everything else goes to the log file.

#include <csignal>
#include <cstdio>
#include <string>

#include "Log/Logger.h"
#include "RasterProc.h"

namespace {

RasterProc::CancelFlag Canceled = 0;

void CancelJob(int)
{
    Canceled = 1;
}

void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = CancelJob;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv)
{
    InstallSignalHandlers();
    Canceled = 0;
    RasterProc* job = RasterProc::CreateInstance(argc, argv, &Canceled);
    if (job == nullptr) {
        LOGD("Create RasterProc instance failed!!");
        fputs("ERROR: The filter could not be started\n", stderr);
        return 1;
    }
    job->Process();
    const std::string reason = job->FailureReason();
    delete job;
    if (!reason.empty()) {
        fprintf(stderr, "ERROR: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
