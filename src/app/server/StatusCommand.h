#pragma once
// The "status" sub-command: the server's state and each printer's, in words,
//   Running, idle since Wed, 16 Dec 2026 14:45:00 GMT.
//   broken: processing jobs since ..., the printer reports an error; printing
//   resumes when it is cleared.
// asked of the running server over its local socket (the one PAPPL's
// sub-commands use, see LocalSocket). PAPPL's own leaves "since" at 1970 while no printer has
// changed its state and runs the reasons into the date ("GMTother.").

#include <cups/ipp.h>

#include <string>

class StatusCommand {
public:
    // Prints the status; the exit status of the sub-command.
    static int Run(const std::string& baseName);
    // "Running, idle since DATE, REASONS." from the state attributes of a
    // system or printer ("system-state" or "printer-state" and its
    // "-state-change-date-time" and "-state-reasons").
    static std::string Describe(ipp_t* response, const std::string& prefix);
};
