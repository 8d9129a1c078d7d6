#pragma once
// The application's saved state: the system's settings, every printer with
// its defaults (the vendor attributes' included) and its jobs, in the file
// format papplSystemLoadState reads, so that loading stays PAPPL's.
//
// PAPPL's own papplSystemSaveState holds the system's lock while it takes each
// printer's, the reverse of the order in which PAPPL refuses a streamed raster
// job to a busy printer; under load the two deadlock. This save reads each
// printer with the system's lock released, through PAPPL's public accessors.
//
// The file is written beside its place under a temporary name and renamed
// into place: a crash leaves the previous state or the new one.
//
// What a job becomes after a restart:
// - a finished job stays as it ended;
// - a job whose cancellation was asked for is canceled;
// - a job whose document is spooled waits again (a job that was printing
//   starts again from the beginning), with its job template attributes in an
//   attribute file in the spool directory, where PAPPL looks for it;
// - a job without a spooled document (a streamed raster job, a job whose
//   document had not arrived) cannot be resumed: it is saved as aborted with
//   kNotResumedReasons, which RestoredJobs reports after the restart.

#include <pappl/pappl.h>

#include <string>

class StateFile {
public:
    // The reasons a job that cannot be resumed is saved with: PAPPL itself
    // never sets "job-data-insufficient" on a job.
    static constexpr pappl_jreason_t kNotResumedReasons =
        static_cast<pappl_jreason_t>(PAPPL_JREASON_ABORTED_BY_SYSTEM | PAPPL_JREASON_JOB_DATA_INSUFFICIENT);

    explicit StateFile(std::string path);

    // Writes the system's state; false (and the previous file left as it was)
    // when it could not be written.
    bool Save(pappl_system_t* system) const;

private:
    std::string m_path;
};
