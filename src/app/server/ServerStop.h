#pragma once
// Stopping the server promptly without losing its queue. PAPPL, asked to shut
// down (Shutdown-System, the "shutdown" sub-command, SIGTERM, SIGINT), waits
// until no job is left, pending ones included, for up to a minute, and prints
// them meanwhile. Here a watcher thread notices the request instead: the state
// is saved with the queued jobs (the interrupted one queued again when its
// document is kept), every card job that prints stops at its next command and is
// parked there (ended, PAPPL would delete its document and start the next job),
// and the process ends within a few seconds. The next start resumes the queue.

#include <pappl/pappl.h>

#include <functional>

class ServerStop {
public:
    // Starts the watcher for a system that is about to run; `save` writes
    // the state (it runs on the watcher's thread).
    static void Watch(pappl_system_t* system, std::function<void()> save);
    // PAPPL deletes the system when its loop ends. Once the watcher has taken
    // a stop over, the system stays as it is (the watcher saves the state and
    // ends the process) and this never returns; otherwise the watcher is told
    // that the system is gone, and PAPPL may delete it.
    static void BeforeSystemDelete();
};
