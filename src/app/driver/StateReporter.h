#pragma once
// Turns the card pipeline's queue messages into the IPP job and printer state:
// "INFO:" and "WARNING:" lines become the job's message, "STATE: +reason" and
// "STATE: -reason" the printer's state reasons (an error status as "other", a
// printer that is not ready as "offline"). Impressions are counted by PAPPL,
// page by page, so "PAGE:" lines only go to the job's log.

#include <pappl/pappl.h>

#include <string>

class StateReporter {
public:
    StateReporter(pappl_job_t* job, pappl_printer_t* printer);
    // Removes the reasons the job set that are still set.
    ~StateReporter();
    StateReporter(const StateReporter&) = delete;
    StateReporter& operator=(const StateReporter&) = delete;

    // One line as the pipeline writes it, with or without its newline.
    void Line(const std::string& line);

    // The printer state reason a pipeline reason stands for; NONE for reasons
    // only the message shows.
    static pappl_preason_t ReasonFor(const std::string& reason);
    // The error status in the pipeline's message about a printer error
    // ("... (error status 0x45000001, ...") as "0x45000001"; empty if none.
    static std::string ErrorStatusIn(const std::string& message);
    // The error status the printers that report an error now report; empty
    // while none does, or when they report different ones (the text that
    // shows it is looked up without naming a printer).
    static std::string ReportedErrorStatus();

private:
    void ChangeReasons(const std::string& list);
    static void SetReportedErrorStatus(const pappl_printer_t* printer, const std::string& status);

    pappl_job_t* m_job;
    pappl_printer_t* m_printer;
    pappl_preason_t m_set = PAPPL_PREASON_NONE;
};
