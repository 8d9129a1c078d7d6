#pragma once
// Queued jobs print in the order they were submitted. PAPPL 1.3 starts the
// newest waiting job of a printer first, so a batch of badges would come out
// in reverse. When a card job ends, every waiting job of its printer but the
// oldest is held for a moment, so that PAPPL can only pick the oldest; when
// the next job starts, the held ones wait as before. A job submitted in
// between (PAPPL may start it at once, as the newest) is held too when an
// older one waits. Jobs that become waiting together (released with
// Release-Held-New-Jobs or on a paused printer, restored after a restart)
// are ordered the same way before PAPPL looks for a job for a printer that
// prints nothing. A watcher releases held
// jobs of a printer that is not printing, so that nothing stays held if the
// picked job never starts. Jobs of a format that cannot be printed are left
// alone: PAPPL aborts them whenever it picks them.

#include <pappl/pappl.h>

class JobOrder {
public:
    // Starts the watcher.
    static void Watch(pappl_system_t* system);
    // The card job `ending` ends (or, with null, the printer is about to pick
    // a job otherwise): hold all waiting jobs but the oldest.
    static void JobEnding(pappl_printer_t* printer, pappl_job_t* ending);
    // A job of the printer starts: release the jobs held for the order.
    static void JobStarting(pappl_printer_t* printer);
    // Whether the job is held only to keep the order (saved as waiting).
    static bool HeldForOrder(pappl_job_t* job);
};
