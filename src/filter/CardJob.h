#pragma once
// One print job's cards, whatever the pages come from: it holds the job's
// settings, the command channel and the card printer of the card in hand, and
// runs each page through render, ribbon preparation and the printer. The CUPS
// filter feeds it the raster pages it reads; the Printer Application feeds it
// the pages its driver is handed.

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Job/JobInfo.h"
#include "Status/StatusHandler.h"

class CardPrinter;
class Channel;
class CmdHandler;
class xImage;

class CardJob {
public:
    // `settings` has been initialised from the job's options; both outlive
    // the card job. The framed command language numbers the frames of a card
    // job from 0, as a new stream does, or, given the card job before it on
    // the same stream (a further copy of a job), on from that one's.
    CardJob(JobInfo& settings, Channel& channel, const CardJob* previous = nullptr);
    ~CardJob();
    CardJob(const CardJob&) = delete;
    CardJob& operator=(const CardJob&) = delete;

    // Starts the next page with its header (24-bit chunked RGB); false when
    // the job is to end here (cancelled, printer not ready, unknown model):
    // the page is then neither printed nor ended.
    bool StartPage(const cups_page_header2_t& header);
    // The page's pixels, header.cupsBytesPerLine * header.cupsHeight bytes,
    // top row first: rendered, prepared for the ribbons and sent. A header
    // that IsPrintableHeader refuses fails the page before the pixels are
    // looked at. False when the page failed (the reason is recorded).
    bool PrintPage(const unsigned char* pixels, size_t size);
    // Fills `pixels` with the page's `size` bytes; false when they could not
    // be read (the reader records why with Fail).
    using PixelReader = std::function<bool(unsigned char* pixels, size_t size)>;
    // As above, with the pixels read straight into the page's buffer.
    bool PrintPage(const PixelReader& read);
    // Ends the page (releases a finished card, waits for the printer in
    // bidirectional mode); false when the job is to end here (the reason is
    // recorded). A page that failed is still ended, so that the printer of a
    // finished card is released.
    bool EndPage();
    // Ends the job: prints a card whose back never came, and fails a job
    // without pages.
    void EndDoc();

    // Records why the page failed; the job ends after it.
    void FailPage(const std::string& reason);
    // Records why the job failed; only the first failure counts, and none
    // once the job is cancelled (the cancellation is no failure).
    void Fail(const std::string& reason);
    // Cancelled, or a page failed: no further page is printed.
    bool Stopped() const;
    // Why the job failed; empty when it completed or was cancelled.
    const std::string& FailureReason() const;
    // Pages started so far.
    int Pages() const;

    // No card needs more than this many pixels along either side: a CR80 card's
    // long side (85.6 mm) at 1200 dpi is about 4050 pixels. Larger pages are
    // not printable.
    static constexpr uint32_t kMaxPageSide = 4800;

    // Whether a page header describes a page that can be printed (sane sizes
    // and resolution, consistent line length, 24-bit chunked RGB); on failure
    // `reason` says what is wrong with it.
    static bool IsPrintableHeader(const cups_page_header2_t& header, std::string* reason);
    // Checks the header of the page started last; a header IsPrintableHeader
    // refuses fails the job with the reason. Reading the pixels of a page
    // checks it too; a caller that allocates from the header checks it first.
    bool CheckHeader();
    // The printer's last status block read in bidirectional mode.
    const StatusHandler& Status() const { return m_status; }

private:
    bool IsCancelled() const;
    bool WaitForPrinter();
    void CountCardImpressions(int pages);
    void LogPageHeader() const;
    // Logs the page's start and checks its header.
    bool BeginPage();
    bool PrintImage(std::unique_ptr<xImage> image);
    std::unique_ptr<xImage> ReadPageImage(const PixelReader& read);
    std::unique_ptr<xImage> MakePageImage(const unsigned char* pixels);
    // The page's result: a failed page is recorded as such.
    bool FinishPage(bool printed);

    JobInfo& m_settings;
    std::unique_ptr<CmdHandler> m_cmdHandler;
    StatusHandler m_status;
    std::unique_ptr<CardPrinter> m_printer;
    cups_page_header2_t m_header{};
    int m_page = 0;
    std::string m_failure;
    bool m_pageFailed = false;  // a page failed: the job ends after it (the cancel flag is SIGTERM's)
};
