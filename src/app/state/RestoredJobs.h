#pragma once
// What the application does with the jobs papplSystemLoadState brings back.
//
// A job that cannot be resumed (see StateFile.h) is reported: aborted, with a
// message saying why, and with what is left of it in the spool directory
// removed. PAPPL's loader aborts a job whose document has gone too, without
// a completion time; it is reported the same way.
//
// The jobs that wait are started. PAPPL looks for a job to start only when
// a job is submitted, released or ends, or a printer is resumed: after loading
// its state it would leave them waiting until the next job came.

#include <pappl/pappl.h>

class RestoredJobs {
public:
    static const char* const kNotResumedMessage;

    // Call after papplSystemLoadState, before the system runs.
    static void ReportUnresumable(pappl_system_t* system);
    // Starts the waiting jobs once the system runs: a job started before
    // would find the system not running and end without printing.
    static void StartWhenRunning(pappl_system_t* system);
};
