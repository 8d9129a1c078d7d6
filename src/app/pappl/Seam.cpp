/*
 * Holds the table of PAPPL and libcups symbols the application depends on, and an optional trace
 * of the replaced ones that libraries really call. Each replacement reports its name and return
 * address to Answered, which drops calls from the executable itself and appends each remaining
 * name once to the file the environment names. The set of names already written is shared by all
 * threads and guarded by a lock.
 */
#include "pappl/Seam.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace Seam {

const std::vector<Entry>& Entries()
{
    // Built on the first call and then shared, so the returned reference stays valid. A new
    // replacement or directly called private function needs its line here.
    static const std::vector<Entry> entries = {
        {"cupsRasterReadHeader2", "libcups", Use::Replaced},
        {"cupsRasterReadPixels", "libcups", Use::Replaced},
        {"cupsRasterClose", "libcups", Use::Replaced},
        {"cupsArrayFirst", "libcups", Use::Replaced},
        {"cupsArrayNext", "libcups", Use::Replaced},
        {"_papplJobValidateDocumentAttributes", "libpappl", Use::Replaced},
        {"_papplPrinterSetAttributes", "libpappl", Use::Replaced},
        {"papplLocGetString", "libpappl", Use::Replaced},
        {"papplClientIsAuthorized", "libpappl", Use::Replaced},
        {"_papplPrinterIsAuthorized", "libpappl", Use::Replaced},
        {"papplPrinterIterateAllJobs", "libpappl", Use::Replaced},
        {"_papplPrinterCopyAttributesNoLock", "libpappl", Use::Replaced},
        {"_papplJobCopyStateNoLock", "libpappl", Use::Replaced},
        {"_papplMainloopGetServerPath", "libpappl", Use::Replaced},
        {"_papplJobCopyDocumentData", "libpappl", Use::Replaced},
        {"_papplJobSubmitFile", "libpappl", Use::Replaced},
        {"_papplPrinterCheckJobs", "libpappl", Use::Replaced},
        {"papplClientGetCSRFToken", "libpappl", Use::Replaced},
        {"papplClientIsValidForm", "libpappl", Use::Replaced},
        {"_papplJobCopyAttributesNoLock", "libpappl", Use::Replaced},
        {"papplJobGetName", "libpappl", Use::Replaced},
        {"papplJobGetUsername", "libpappl", Use::Replaced},
        {"_papplSubscriptionIPPGetNotifications", "libpappl", Use::Replaced},
        {"papplPrinterCreate", "libpappl", Use::Replaced},
        {"papplClientRespondIPP", "libpappl", Use::Replaced},
        {"_papplPrinterCleanJobsNoLock", "libpappl", Use::Replaced},
        {"papplSystemDelete", "libpappl", Use::Replaced},
        {"_papplPrinterWebHome", "libpappl", Use::Called},
        {"_papplPrinterWebJobs", "libpappl", Use::Called},
        {"_papplDeviceAddFileScheme", "libpappl", Use::Called},
        {"_papplDeviceAddNetworkSchemes", "libpappl", Use::Called},
        {"_papplDeviceAddUSBScheme", "libpappl", Use::Called},
        {"_papplSystemNeedClean", "libpappl", Use::Called},
        {"_papplJobReasonString", "libpappl", Use::Called},
    };
    return entries;
}

namespace {

// Whether the code at `address` is the executable's own.
bool InExecutable(const void* address)
{
    // Two addresses belong to the same loaded object when their base addresses match; this
    // function's own address stands for the executable. An address dladdr cannot place gives false
    // and so counts as a library's.
    Dl_info own = {};
    Dl_info other = {};
    return dladdr(reinterpret_cast<const void*>(&InExecutable), &own) != 0 && dladdr(address, &other) != 0 &&
           own.dli_fbase == other.dli_fbase;
}

}  // namespace

void Answered(const char* symbol, const void* caller)
{
    // Read once per process, so a later change of the variable has no effect.
    static const char* const trace = getenv("CORVALE_SEAM_TRACE");
    // Without a trace file the function ends here, before the address lookup and the lock, which
    // keeps frequent calls such as cupsArrayNext cheap.
    if (trace == nullptr || *trace == '\0' || InExecutable(caller)) {
        return;
    }
    static std::mutex lock;
    static std::set<std::string> written;
    std::lock_guard<std::mutex> hold(lock);
    // The name is marked before the file is opened, so a failed open is not tried again for that
    // symbol.
    if (!written.insert(symbol).second) {
        return;
    }
    // Appending keeps the lines already in the file.
    const int fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string line = std::string(symbol) + "\n";
        // One write carries the whole line, for example 16 bytes for papplJobGetName and its
        // newline. A failure is ignored, so tracing never stops the replaced call.
        const ssize_t ignored = write(fd, line.data(), line.size());
        (void)ignored;
        close(fd);
    }
}

}  // namespace Seam
