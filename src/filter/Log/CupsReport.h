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

    // Where the lines go: each line, without its newline, to `sink`; an empty
    // function sends them to standard error again.
    static void SetSink(std::function<void(const std::string& line)> sink);
    // Forgets what earlier jobs of the process reported: the impression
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
    static void Line(const char* prefix, const char* format, va_list args);
    static void Write(const std::string& line);

    static int s_impressions;
    static std::set<std::string> s_reasons;
    static std::set<std::string> s_missingFiles;
    static std::function<void(const std::string& line)> s_sink;
};
