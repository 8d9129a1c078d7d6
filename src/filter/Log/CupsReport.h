#pragma once
// Messages for the CUPS scheduler on standard error, one line each, in the
// form that filter(7) describes: "INFO:" and "WARNING:" set the queue's state
// message, "STATE:" adds or removes printer-state-reasons, "PAGE:" counts
// impressions for page_log and job-impressions-completed, "DEBUG:" goes to
// cupsd's error log at debug level. Everything else stays in the log file.

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <set>
#include <string>

class CupsReport {
public:
    // What one job has reported: its impressions, the reasons it has set, the
    // data files it warned of, and where its lines go (standard error when
    // there is no sink). The filter's one job uses the process's; a process
    // that runs several jobs at once gives each job its own with a Scope.
    struct JobState {
        int impressions = 0;
        std::set<std::string> reasons;
        std::set<std::string> missingFiles;
        std::function<void(const std::string& line)> sink;
    };

    // While it lives, the lines of this thread go to `state`'s job.
    class Scope {
    public:
        explicit Scope(JobState& state);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        JobState* m_previous;
    };

    static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Debug(const char* text, size_t length);

    // Adds a printer-state-reason; a reason already set is not repeated.
    static void SetReason(const std::string& reason);
    // Removes it again; nothing when it is not set.
    static void ClearReason(const std::string& reason);
    // Removes every reason this job has set (the job ends or the printer recovered).
    static void ClearReasons();

    // One impression: one printed side of a card.
    static void Impression();

    // Where the current job's lines go: each line, without its newline, to
    // `sink`; an empty function sends them to standard error again.
    static void SetSink(std::function<void(const std::string& line)> sink);
    // Forgets what the current job's earlier reports were: the impression
    // count, the reasons set (without removing them) and the missing files
    // warned of. The sink stays.
    static void Reset();

    // A model data file that is needed but missing: one warning per file and
    // job, in the log at error level as well; `effect` says what the job does
    // without it.
    static void MissingDataFile(const std::string& path, const char* effect);
    // Whether the file is there to be read; reports it when it is not.
    static bool CheckDataFile(const std::string& path, const char* effect);

private:
    // This thread's job, or the process's.
    static JobState& Current();
    static void Line(const char* prefix, const char* format, va_list args);
    static void Write(const std::string& line);
};
