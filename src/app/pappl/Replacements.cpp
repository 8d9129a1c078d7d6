// The application's definitions of PAPPL's and libcups's functions. The
// executable exports each (CMakeLists.txt), so libpappl's calls reach it;
// each hands the call to the application's own code with the library's own
// definition. README.md in this folder says why each is here.

#include <cups/raster.h>
#include <pappl/pappl.h>

#include <cstdarg>
#include <cstdio>

#include "access/AccessPolicy.h"
#include "access/FormGuard.h"
#include "access/JobPrivacy.h"
#include "base/AnswerCorrections.h"
#include "base/LocalSocket.h"
#include "jobs/CompletedJobs.h"
#include "jobs/JobOrder.h"
#include "jobs/RasterIntake.h"
#include "jobs/StreamedRaster.h"
#include "jobs/VendorAttributeCheck.h"
#include "pappl/Seam.h"
#include "server/ServerStop.h"
#include "state/PrinterNames.h"
#include "web/WebJobList.h"
#include "web/WebWords.h"

// PAPPL's private functions (exported by libpappl, declared in no public header).
extern "C" {
// C linkage puts no parameter types into a symbol name, so a signature here that differs from
// libpappl's still compiles and resolves, and the arguments then arrive wrong. LIBRARY_OWN takes
// its pointer types from these lines too.
bool _papplJobValidateDocumentAttributes(pappl_client_t* client);
bool _papplPrinterSetAttributes(pappl_client_t* client, pappl_printer_t* printer);
bool _papplPrinterIsAuthorized(pappl_client_t* client);
void _papplPrinterCopyAttributesNoLock(pappl_printer_t* printer, pappl_client_t* client, cups_array_t* ra,
                                       const char* format);
void _papplJobCopyStateNoLock(pappl_job_t* job, ipp_tag_t group, ipp_t* ipp, cups_array_t* ra);
char* _papplMainloopGetServerPath(const char* baseName, uid_t uid, char* buffer, size_t size);
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void _papplPrinterCheckJobs(pappl_printer_t* printer);
void _papplJobCopyAttributesNoLock(pappl_job_t* job, pappl_client_t* client, cups_array_t* ra);
void _papplPrinterCleanJobsNoLock(pappl_printer_t* printer);
void _papplSubscriptionIPPGetNotifications(pappl_client_t* client);
}

// The library's own definition of the function being defined here.
#define LIBRARY_OWN(function) Seam::Library<decltype(&function)>(#function)

// libcups: the raster PAPPL streams from its client (StreamedRaster).

extern "C" unsigned cupsRasterReadHeader2(cups_raster_t* raster, cups_page_header2_t* header)
{
    // __func__ is the bare C name, the same text Seam::Entries lists. The return address has to be
    // taken here: taken inside a helper of the application it would point into the executable, and
    // Answered would leave the call out of the trace.
    Seam::Answered(__func__, __builtin_return_address(0));
    // Looked up on the first call and kept; a local static is initialised once even when threads
    // race. RTLD_NEXT searches the objects after the executable, so it skips this definition and
    // finds the library's.
    static const auto own = LIBRARY_OWN(cupsRasterReadHeader2);
    // The library's function travels as a pointer, because calling it by name from the application
    // would land in this definition again.
    return StreamedRaster::ReadHeader(own, raster, header);
}

// The caller reads the result as libcups's own, the number of bytes read or 0 on failure, so
// StreamedRaster has to keep that meaning.
extern "C" unsigned cupsRasterReadPixels(cups_raster_t* raster, unsigned char* pixels, unsigned length)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(cupsRasterReadPixels);
    return StreamedRaster::ReadPixels(own, raster, pixels, length);
}

// The raster is gone after libcups closes it and a later one may get the same address, so nothing
// may stay tied to this pointer beyond this call.
extern "C" void cupsRasterClose(cups_raster_t* raster)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(cupsRasterClose);
    StreamedRaster::Close(own, raster);
}

// libcups: the walk of PAPPL's cleaner of completed jobs (CompletedJobs).

extern "C" void* cupsArrayFirst(cups_array_t* list)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(cupsArrayFirst);
    return CompletedJobs::First(own, list);
}

// An array carries its own current position, which cupsArrayFirst sets and cupsArrayNext moves on,
// so the two are replaced as a pair. Symbols resolve by name, whatever the array holds: lists that
// have nothing to do with jobs arrive here too.
extern "C" void* cupsArrayNext(cups_array_t* list)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(cupsArrayNext);
    return CompletedJobs::Next(own, list);
}

// While the library's cleaner runs, its own calls of cupsArrayFirst and cupsArrayNext come back to
// the two definitions above; that is how CompletedJobs can take part in the walk.
extern "C" void _papplPrinterCleanJobsNoLock(pappl_printer_t* printer)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplPrinterCleanJobsNoLock);
    CompletedJobs::Clean(own, printer);
}

// Jobs: their attributes, documents and order.

extern "C" bool _papplJobValidateDocumentAttributes(pappl_client_t* client)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplJobValidateDocumentAttributes);
    return VendorAttributeCheck::ValidateJob(own, client);
}

// The result goes back to PAPPL unchanged, so VendorAttributeCheck decides whether the request
// counts as accepted, here as for a job above.
extern "C" bool _papplPrinterSetAttributes(pappl_client_t* client, pappl_printer_t* printer)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplPrinterSetAttributes);
    return VendorAttributeCheck::SetPrinterAttributes(own, client, printer);
}

extern "C" void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplJobCopyDocumentData);
    RasterIntake::CopyDocumentData(own, client, job);
}

// The application's own calls arrive here as well, through PapplPrivate::JobSubmitFile, so a job
// it submits passes through JobOrder like one from PAPPL. Such calls are not traced, as their
// caller is the executable.
extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplJobSubmitFile);
    JobOrder::SubmitFile(own, job, filename);
}

// Reached from PAPPL and from PapplPrivate::PrinterCheckJobs alike, so JobOrder sees both kinds of
// check.
extern "C" void _papplPrinterCheckJobs(pappl_printer_t* printer)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplPrinterCheckJobs);
    JobOrder::CheckJobs(own, printer);
}

// IPP answers.

extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t* printer, pappl_client_t* client, cups_array_t* ra,
                                                  const char* format)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplPrinterCopyAttributesNoLock);
    AnswerCorrections::CopyPrinterAttributes(own, printer, client, ra, format);
}

extern "C" void _papplJobCopyStateNoLock(pappl_job_t* job, ipp_tag_t group, ipp_t* ipp, cups_array_t* ra)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplJobCopyStateNoLock);
    AnswerCorrections::CopyJobState(own, job, group, ipp, ra);
}

// Formats the message itself, since a variable argument list cannot be passed on to another
// variadic function, and gives the library the finished text after PrinterNames has gone over it.
extern "C" ipp_t* papplClientRespondIPP(pappl_client_t* client, ipp_status_t status, const char* message, ...)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(papplClientRespondIPP);
    // A null message means an answer without text. It must not reach vsnprintf, which needs a
    // format, so it goes on as null.
    if (message == nullptr) {
        return own(client, status, nullptr);
    }
    // Longer text is cut to 2047 characters; vsnprintf adds the terminating null in any case.
    char text[2048];
    va_list arguments;
    va_start(arguments, message);
    vsnprintf(text, sizeof(text), message, arguments);
    va_end(arguments);
    // AnswerText gets the format as well as the finished text. The result is passed under "%s" so
    // that a percent sign in it, as in "50% done", is printed and not read as a conversion. The
    // temporary string lives until the call returns.
    return own(client, status, "%s", PrinterNames::AnswerText(message, text).c_str());
}

// Who may do what, and whose jobs are shown.

extern "C" http_status_t papplClientIsAuthorized(pappl_client_t* client)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    // The library's definition is not looked up here: AccessPolicy alone decides. A null client is
    // answered before the policy is asked.
    return client != nullptr ? AccessPolicy::Administration(client) : HTTP_STATUS_BAD_REQUEST;
}

extern "C" bool _papplPrinterIsAuthorized(pappl_client_t* client)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    return AccessPolicy::AuthorizePrinterOperation(client);
}

// Replaced together with papplClientIsValidForm below: the token written into a form has to be one
// that the check of the submitted form accepts, so neither side can go back to the library's
// version alone.
extern "C" char* papplClientGetCSRFToken(pappl_client_t* client, char* buffer, size_t bufsize)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    return FormGuard::CopyToken(client, buffer, bufsize);
}

extern "C" bool papplClientIsValidForm(pappl_client_t* client, int num_form, cups_option_t* form)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    return FormGuard::IsValidForm(client, num_form, form);
}

extern "C" void _papplJobCopyAttributesNoLock(pappl_job_t* job, pappl_client_t* client, cups_array_t* ra)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplJobCopyAttributesNoLock);
    JobPrivacy::CopyJobAttributes(own, job, client, ra);
}

extern "C" const char* papplJobGetName(pappl_job_t* job)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(papplJobGetName);
    // The job's name and its user name share NameOnPage; the getter passed as own is what tells
    // the two apart.
    return JobPrivacy::NameOnPage(own, job);
}

extern "C" const char* papplJobGetUsername(pappl_job_t* job)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(papplJobGetUsername);
    return JobPrivacy::NameOnPage(own, job);
}

extern "C" void _papplSubscriptionIPPGetNotifications(pappl_client_t* client)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(_papplSubscriptionIPPGetNotifications);
    // The library has to run first: it puts the events into the client's response, and only then
    // is there something for JobPrivacy to withhold.
    own(client);
    JobPrivacy::WithholdFromEvents(client, papplClientGetResponse(client));
}

// Web pages.

extern "C" void papplPrinterIterateAllJobs(pappl_printer_t* printer, pappl_job_cb_t cb, void* data, int first_index,
                                           int limit)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(papplPrinterIterateAllJobs);
    // The callback and its data are handed over with the index and limit, so WebJobList controls
    // which jobs the page's callback sees and in what order.
    WebJobList::IterateAllJobs(own, printer, cb, data, first_index, limit);
}

extern "C" const char* papplLocGetString(pappl_loc_t* loc, const char* key)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(papplLocGetString);
    // The application's wording comes before the library's. Override gets the key without loc, and
    // its result is returned as it is, so that text must outlive this call. A null key skips the
    // lookup and goes to the library.
    const char* text = key != nullptr ? WebWords::Override(key) : nullptr;
    // No override means the library's usual lookup, with the caller's own loc.
    return text != nullptr ? text : own(loc, key);
}

// The server: its printers, its socket, its end.

extern "C" pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printer_id, const char* printer_name,
                                               const char* driver_name, const char* device_id, const char* device_uri)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(papplPrinterCreate);
    return PrinterNames::Create(own, system, printer_id, printer_name, driver_name, device_id, device_uri);
}

extern "C" char* _papplMainloopGetServerPath(const char* baseName, uid_t uid, char* buffer, size_t size)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    // The library's path is not used at all. A path that does not fit is cut to size - 1
    // characters, and the caller gets its own buffer back.
    snprintf(buffer, size, "%s", LocalSocket::Path(baseName, uid).c_str());
    return buffer;
}

extern "C" void papplSystemDelete(pappl_system_t* system)
{
    Seam::Answered(__func__, __builtin_return_address(0));
    static const auto own = LIBRARY_OWN(papplSystemDelete);
    // Must come before the library frees the system: it waits for the lock under which the watcher
    // asks the system, then marks the system deleted so that the watcher stops asking. If the
    // watcher has already taken the stop over, this does not return and the delete below is never
    // reached.
    ServerStop::BeforeSystemDelete();
    own(system);
}
