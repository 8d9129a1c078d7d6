/*
 * Gives the rest of the application ordinary C++ functions for PAPPL's private ones, so that their
 * hand-written declarations stay in one place. Each function passes its arguments straight on and
 * keeps no state.
 */
#include "pappl/calls/PrivateCalls.h"

extern "C" {
// Nothing checks these signatures against the library: the guard compares symbols, not parameters.
// The two also declared in Replacements.cpp have to read the same in both files.
void _papplDeviceAddFileScheme(void);
void _papplDeviceAddNetworkSchemes(void);
void _papplDeviceAddUSBScheme(void);
void _papplSystemNeedClean(pappl_system_t* system);
const char* _papplJobReasonString(pappl_jreason_t reason);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void _papplPrinterCheckJobs(pappl_printer_t* printer);
void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);
void _papplPrinterWebJobs(pappl_client_t* client, pappl_printer_t* printer);
}

namespace PapplPrivate {

void AddFileScheme()
{
    _papplDeviceAddFileScheme();
}

void AddNetworkSchemes()
{
    _papplDeviceAddNetworkSchemes();
}

void AddUSBScheme()
{
    _papplDeviceAddUSBScheme();
}

void SystemNeedClean(pappl_system_t* system)
{
    _papplSystemNeedClean(system);
}

const char* JobReasonString(pappl_jreason_t reason)
{
    // The pointer comes straight from PAPPL; callers must not free it.
    return _papplJobReasonString(reason);
}

// The application's own definitions (Replacements.cpp) answer these two, and
// hand the call on to PAPPL's.
void JobSubmitFile(pappl_job_t* job, const char* filename)
{
    _papplJobSubmitFile(job, filename);
}

void PrinterCheckJobs(pappl_printer_t* printer)
{
    _papplPrinterCheckJobs(printer);
}

void PrinterWebHome(pappl_client_t* client, pappl_printer_t* printer)
{
    _papplPrinterWebHome(client, printer);
}

void PrinterWebJobs(pappl_client_t* client, pappl_printer_t* printer)
{
    _papplPrinterWebJobs(client, printer);
}

}  // namespace PapplPrivate
