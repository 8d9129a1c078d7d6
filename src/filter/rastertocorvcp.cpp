// CUPS raster filter for the Corvale ID-card printers.
//
// Exit status: 0 when the job completed or was cancelled by SIGTERM; 1 when it
// failed, with one "ERROR: <reason>" line on standard error so that CUPS marks
// the job as failed and shows why. Everything else goes to the log file.

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "Log/Logger.h"
#include "RasterProc.h"
#include "common.h"

namespace {

void CancelJob(int)
{
    CancelFlag::Set();
}

// Outside CUPS (run by hand, or by a backend without a back channel) some of
// descriptors 0 to 3 may be closed. The next file opened would take the lowest
// one: the raster file on descriptor 3 would be read as printer replies. Each
// missing one is opened on /dev/null before anything else is opened.
void OpenMissingDescriptors()
{
    for (int fd = 0; fd <= 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int opened = open("/dev/null", fd == 1 || fd == 2 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// No SA_RESTART: a write to a backend that has stopped reading must return
// when SIGTERM comes instead of being restarted, so that the job can end. A
// SIGTERM that was held blocked when the filter started is taken now.
void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = CancelJob;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &terminate, nullptr);
}

// The handler is installed before main, ahead of this program's static
// initialisation, to keep the time in which a SIGTERM still ends the process
// by the signal as short as it can be.
__attribute__((constructor)) void InstallSignalHandlersEarly()
{
    InstallSignalHandlers();
}

// Bytes of a job that ended early (cancelled, or stopped at a failed page)
// that are still buffered for a backend that has stopped reading must not
// block the flush at exit.
void KeepExitFromBlocking()
{
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
}

// Every side allocates and frees page-sized buffers (raster rows, images,
// panels). Served by mmap, each would be handed back to the kernel when freed
// and come back zeroed and page-faulted on the next side; a third of the CPU
// went there. Keeping them in the heap lets the next side reuse the same
// memory. The job's peak stays the same, since the same sizes come back.
void KeepFreedBuffersInProcess()
{
    constexpr int kLargestPageBuffer = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargestPageBuffer);
    mallopt(M_TRIM_THRESHOLD, kLargestPageBuffer);
}

}  // namespace

int main(int argc, char** argv)
{
    OpenMissingDescriptors();
    InstallSignalHandlers();
    KeepFreedBuffersInProcess();
    // The cancel flag is not cleared here: a SIGTERM that came before main still counts.
    std::unique_ptr<RasterProc> job(RasterProc::CreateInstance(argc, argv));
    if (!job) {
        LOGD("Create RasterProc instance failed!!");
        fputs("ERROR: The filter could not be started\n", stderr);
        return 1;
    }
    job->Process();
    const std::string reason = job->FailureReason();
    const bool endedEarly = job->Stopped();
    job.reset();
    // A SIGTERM may also have come while the job was being torn down.
    if (endedEarly || CancelFlag::IsSet()) {
        KeepExitFromBlocking();
    }
    if (!reason.empty()) {
        fprintf(stderr, "ERROR: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
