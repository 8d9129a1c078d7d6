/*
 * Turns a job's text lines into PAPPL printer reasons, job messages and log entries. Line sorts a
 * line by its prefix; STATE words go through ChangeReasons, which notes in m_set what this object
 * has set so that the destructor can take it back. A map shared by the reporters holds error
 * statuses by printer. A status is recorded while the "other" reason is set, so the STATE line
 * must come before the INFO line that names the status.
 */
#include "driver/StateReporter.h"

#include <map>
#include <mutex>
#include <regex>
#include <sstream>

namespace {

bool StartsWith(const std::string& text, const char* prefix, std::string* rest)
{
    const std::string head = prefix;
    if (text.compare(0, head.size(), head) != 0) {
        return false;
    }
    *rest = text.substr(head.size());
    return true;
}

std::mutex g_reportedLock;
std::map<const pappl_printer_t*, std::string> g_reportedErrorStatus;  // by printer that reports one now

bool EndsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first because the unsigned subtraction would wrap for a shorter text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

StateReporter::StateReporter(pappl_job_t* job, pappl_printer_t* printer) : m_job(job), m_printer(printer) {}

StateReporter::~StateReporter()
{
    if (m_set != PAPPL_PREASON_NONE) {
        papplPrinterSetReasons(m_printer, PAPPL_PREASON_NONE, m_set);
    }
    if ((m_set & PAPPL_PREASON_OTHER) != 0) {
        SetReportedErrorStatus(m_printer, "");
    }
}

std::string StateReporter::ErrorStatusIn(const std::string& message)
{
    static const std::regex status("error status (0x[0-9a-fA-F]+)");
    std::smatch match;
    return std::regex_search(message, match, status) ? match[1].str() : "";
}

void StateReporter::SetReportedErrorStatus(const pappl_printer_t* printer, const std::string& status)
{
    std::lock_guard<std::mutex> hold(g_reportedLock);
    if (status.empty()) {
        g_reportedErrorStatus.erase(printer);
    } else {
        g_reportedErrorStatus[printer] = status;
    }
}

// Two printers that both report 0x10 give "0x10"; 0x10 beside 0x20 gives an empty text, since no
// single status holds for both. Empty statuses are erased instead of stored, so an empty status in
// the loop means the first entry.
std::string StateReporter::ReportedErrorStatus()
{
    std::lock_guard<std::mutex> hold(g_reportedLock);
    std::string status;
    for (const auto& reported : g_reportedErrorStatus) {
        if (!status.empty() && reported.second != status) {
            return "";
        }
        status = reported.second;
    }
    return status;
}

pappl_preason_t StateReporter::ReasonFor(const std::string& reason)
{
    if (EndsWith(reason, "printer-error") || EndsWith(reason, "-error")) {
        return PAPPL_PREASON_OTHER;
    }
    if (EndsWith(reason, "not-ready-report") || reason == "offline-report" || reason == "offline") {
        return PAPPL_PREASON_OFFLINE;
    }
    return PAPPL_PREASON_NONE;
}

void StateReporter::ChangeReasons(const std::string& list)
{
    std::istringstream words(list);
    std::string word;
    while (words >> word) {
        // A word needs a sign and a name: "+offline" sets the offline reason, "-offline" clears
        // it, a bare "offline" is skipped.
        if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) {
            continue;
        }
        const pappl_preason_t reason = ReasonFor(word.substr(1));
        if (reason == PAPPL_PREASON_NONE) {
            continue;
        }
        if (word[0] == '+') {
            papplPrinterSetReasons(m_printer, reason, PAPPL_PREASON_NONE);
            m_set |= reason;
        } else {
            papplPrinterSetReasons(m_printer, PAPPL_PREASON_NONE, reason);
            m_set &= ~reason;
            // The status goes with its reason, or it would outlive the error.
            if (reason == PAPPL_PREASON_OTHER) {
                SetReportedErrorStatus(m_printer, "");
            }
        }
    }
}

void StateReporter::Line(const std::string& text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    std::string rest;
    if (StartsWith(line, "STATE: ", &rest)) {
        ChangeReasons(rest);
        papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "%s", line.c_str());
    } else if (StartsWith(line, "INFO: ", &rest)) {
        const std::string errorStatus = ErrorStatusIn(rest);
        // The destructor erases the entry when this object still holds the reason, so a status is
        // stored under that same condition.
        if (!errorStatus.empty() && (m_set & PAPPL_PREASON_OTHER) != 0) {
            SetReportedErrorStatus(m_printer, errorStatus);
        }
        papplJobSetMessage(m_job, "%s", rest.c_str());
        papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "%s", rest.c_str());
    } else if (StartsWith(line, "WARNING: ", &rest)) {
        papplJobSetMessage(m_job, "%s", rest.c_str());
        papplLogJob(m_job, PAPPL_LOGLEVEL_WARN, "%s", rest.c_str());
    } else if (StartsWith(line, "DEBUG: ", &rest)) {
        papplLogJob(m_job, PAPPL_LOGLEVEL_DEBUG, "%s", rest.c_str());
    } else {
        // A line without a known prefix is logged whole and leaves the job's message alone.
        papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "%s", line.c_str());
    }
}
