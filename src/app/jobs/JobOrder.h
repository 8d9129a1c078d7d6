#pragma once
// Queued jobs print in the order they were submitted, streamed raster jobs
// and card jobs take their turns: the one place of the printers' job order.
//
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

    // PAPPL submits every received document with `submit` (IPP, web
    // interface, test card): a job that would be picked before older ones is
    // held first.
    using FileSubmit = void (*)(pappl_job_t*, const char*);
    static void SubmitFile(FileSubmit submit, pappl_job_t* job, const char* filename);

    // PAPPL looks for a job the printer can start with `check`: not while a
    // raster job streams to it, and on a printer that prints nothing only
    // once every waiting job but the oldest is held.
    using JobCheck = void (*)(pappl_printer_t*);
    static void CheckJobs(JobCheck check, pappl_printer_t* printer);

    // The printer's turn to stream a raster job (RasterIntake), taken when
    // the printer is idle, nothing of it waits and no other raster job
    // streams there; given back when the job has ended, and then the
    // printer's queued jobs are started.
    class StreamTurn {
    public:
        explicit StreamTurn(pappl_job_t* job);
        ~StreamTurn();
        StreamTurn(const StreamTurn&) = delete;
        StreamTurn& operator=(const StreamTurn&) = delete;

        bool Taken() const { return m_taken; }

    private:
        pappl_printer_t* m_printer;
        bool m_taken = false;
    };

    // Whether a raster job of the printer is being streamed (or is about to
    // be): its queued jobs are not to be started yet.
    static bool Streaming(pappl_printer_t* printer);

    // A printer's card jobs take turns; jobs of different printers run at
    // once, each on its own thread. The turn covers PAPPL 1.3.1 starting a
    // queued job on a printer while a streamed raster job is starting there
    // (it checks for a job in progress and marks its own without holding the
    // printer's lock in between): both would write to the printer's one
    // device.
    //
    // Of a printer's waiting jobs, a streamed job goes first: PAPPL accepted
    // it because the printer was free, and its client waits on the open
    // request (PAPPL would otherwise start older queued jobs one after the
    // other while it waits, until the client gives up). Queued jobs go oldest
    // first, so a queued job that PAPPL started beside another keeps the
    // order in which the jobs came.
    class CardTurn {
    public:
        CardTurn() = default;
        ~CardTurn();
        CardTurn(const CardTurn&) = delete;
        CardTurn& operator=(const CardTurn&) = delete;

        // Waits until no card job of the job's printer runs and the job is
        // the first of that printer's waiting jobs.
        void Take(pappl_job_t* job);

        struct PrinterTurn;  // one printer's turn and the jobs waiting for it

    private:
        PrinterTurn* m_printer = nullptr;  // the printer whose turn this job holds
    };
};
