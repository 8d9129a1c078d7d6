#pragma once
// "submit --wait": submits as PAPPL's submit sub-command does, then follows
// the job it queued until it ends, says how it ended and exits 0 only for a
// job that completed (1 for one that was cancelled or aborted, or that could
// no longer be asked about). Without --wait, submit only queues the job and
// prints its id, as PAPPL's does.

#include <functional>
#include <string>

class SubmitWait {
public:
    // Removes "--wait" from a submit command line; whether it was there.
    static bool TakeFlag(int* argc, char* argv[]);

    // Runs `submit` (PAPPL's sub-command, on the same arguments), then waits
    // for the job it printed the id of, asking the server of `baseName`.
    static int Run(const std::function<int()>& submit, const std::string& baseName);

    // The printer and job id in submit's output: "PRINTER-ID" or "ID" (the
    // default printer, empty name); false when it names none.
    static bool ParseJob(const std::string& output, std::string* printer, int* id);

    // The resource of a printer's IPP service, as PAPPL makes it from its
    // name: "/ipp/print/NAME" with spaces, controls and /\'"?# as single '_'
    // and no trailing '_'; "/ipp/print" for the default printer.
    static std::string Resource(const std::string& printerName);
};
