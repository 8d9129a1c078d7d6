#pragma once
// One print job's cards, whatever the pages come from: it holds the job's
// settings, the command channel and the card printer of the card in hand, and
// runs each page through render, ribbon preparation and the printer. The CUPS
// filter feeds it the raster pages it reads; the Printer Application feeds it
// the pages its driver is handed.

#include <cups/raster.h>

#include <cstddef>
#include <memory>
#include <string>

#include "Job/JobInfo.h"

class Channel;

class CardJob {
public:
    // `settings` has been initialised from the job's options; both outlive
    // the card job.
    CardJob(JobInfo& settings, Channel& channel);
    ~CardJob();
    CardJob(const CardJob&) = delete;
    CardJob& operator=(const CardJob&) = delete;

    // Starts the next page with its header (24-bit chunked RGB); false when
    // the job is to end here (cancelled, printer not ready, unknown model).
    bool StartPage(const cups_page_header2_t& header);
    // The page's pixels, header.cupsBytesPerLine * header.cupsHeight bytes,
    // top row first: rendered, prepared for the ribbons and sent.
    bool PrintPage(const unsigned char* pixels, size_t size);
    // Ends the page (releases a finished card, waits for the printer in
    // bidirectional mode); false when the job is to end here.
    bool EndPage();
    // Ends the job: prints a card whose back never came, and fails a job
    // without pages.
    void EndDoc();

    // Records why the page failed; the job ends after it.
    void FailPage(const std::string& reason);
    // Records why the job failed; only the first failure counts.
    void Fail(const std::string& reason);
    // Cancelled, or a page failed: no further page is printed.
    bool Stopped() const;
    // Why the job failed; empty when it completed or was cancelled.
    const std::string& FailureReason() const;
    // Pages started so far.
    int Pages() const;
};
