#pragma once
// The filter driver: a process-wide singleton that owns every per-job resource
// (raster stream, PPD, settings, command channel, the card printer of the card
// in hand) and runs the job's page loop.

#include <cups/ppd.h>
#include <cups/raster.h>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "Status/StatusHandler.h"
#include "common.h"

class CardPrinter;
class CmdHandler;
class Render;
class xImage;

class RasterProc {
public:
    static RasterProc* CreateInstance(int argc, char** argv);
    ~RasterProc();

    RasterProc(const RasterProc&) = delete;
    RasterProc& operator=(const RasterProc&) = delete;

    // Runs the whole job; false when it failed or was cancelled.
    bool Process();
    // Whether the job ended early: cancelled, or stopped after a failed page.
    bool Stopped() const { return IsCancelled() || m_pageFailed; }
    // Why the job failed, for the one "ERROR:" line on standard error; empty
    // when the job completed or was cancelled by SIGTERM.
    const std::string& FailureReason() const { return m_failure; }

    // Checks that a page header describes a page this filter can print
    // (sane sizes and resolution, consistent line length, 24-bit chunked
    // RGB); on failure
    // `reason` says what is wrong with it.
    static bool IsPrintableHeader(const cups_page_header2_t& header, std::string* reason);

    static RasterProc* s_instance;

private:
    RasterProc(int argc, char** argv);

    // libcups reads the raster through ReadRaster (see there).
    static ssize_t ReadRaster(void* ctx, unsigned char* buffer, size_t bytes);
    ssize_t ReadInput(unsigned char* buffer, size_t bytes);
    // Reads the next page header; false at the end of the stream, and false
    // with the job failed when bytes follow that are no valid page header.
    bool ReadPageHeader();

    bool StartDoc();
    void PrintPages();
    bool CheckArgc();
    bool OpenPageStream();
    bool GetPPD();
    void InitializeSetting(char* options);
    bool StartPage();
    void LogPageHeader();
    std::unique_ptr<CardPrinter> CreatePrinter();
    bool PageProc();
    std::unique_ptr<xImage> CreatePageImage();
    std::unique_ptr<Render> CreateRender();
    bool EndPage();
    void EndDoc();
    // Tells the queue that the job waits, then polls until the printer is ready.
    bool WaitForPrinter();
    void CountCardImpressions(int pages);

    static bool IsCancelled() { return CancelFlag::IsSet(); }
    // Records why the job fails; only the first failure counts, and none
    // while the job is being cancelled (that failure is the cancellation's).
    void Fail(const std::string& reason);
    // A page that fails ends the job after that page.
    void FailPage(const std::string& reason);

    int m_fd = 0;
    cups_raster_t* m_ras = nullptr;
    cups_page_header2_t m_header{};
    ppd_file_t* m_ppd = nullptr;
    int m_page = 0;
    JobInfo m_jobInfo;
    StatusHandler m_status;
    std::unique_ptr<CardPrinter> m_pPrinter;
    int m_argc;
    char** m_argv;
    std::unique_ptr<CmdHandler> m_pCmdHandler;
    std::string m_failure;
    bool m_pageFailed = false;  // a page failed: the job ends after it (the cancel flag is SIGTERM's)
    std::vector<unsigned char> m_input;
    size_t m_inputStart = 0;
    size_t m_inputEnd = 0;
    unsigned long long m_inputUsed = 0;  // bytes handed to libcups
    bool m_inputEnded = false;           // the raster input is at its end
};
