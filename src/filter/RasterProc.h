#pragma once
// The filter driver: a process-wide singleton that owns every per-job resource
// (raster stream, PPD, settings, command channel, the card printer of the card
// in hand) and runs the job's page loop.

#include <cups/ppd.h>
#include <cups/raster.h>

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "Status/StatusHandler.h"

class CardPrinter;
class CmdHandler;
class Render;
class xImage;

class RasterProc {
public:
    // The job's cancel flag: written by the SIGTERM handler, so it must be signal-safe.
    using CancelFlag = volatile sig_atomic_t;

    static RasterProc* CreateInstance(int argc, char** argv, CancelFlag* cancelFlag);
    ~RasterProc();

    RasterProc(const RasterProc&) = delete;
    RasterProc& operator=(const RasterProc&) = delete;

    // Runs the whole job; false when it failed or was cancelled.
    bool Process();
    // Why the job failed, for the one "ERROR:" line on standard error; empty
    // when the job completed or was cancelled by SIGTERM.
    const std::string& FailureReason() const { return m_failure; }

    // Checks that a page header describes a page this filter can print
    // (sane sizes and resolution, consistent line length, 24-bit chunked
    // RGB); on failure
    // `reason` says what is wrong with it.
    static bool IsPrintableHeader(const cups_page_header2_t& header, std::string* reason);

    static RasterProc* s_instance;
    static CancelFlag* s_Cancel;

private:
    RasterProc(int argc, char** argv);

    // libcups reads the raster through ReadRaster (see there).
    static ssize_t ReadRaster(void* ctx, unsigned char* buffer, size_t bytes);
    ssize_t ReadInput(unsigned char* buffer, size_t bytes);
    // Reads the next page header; false at the end of the stream, and false
    // with `damaged` set when bytes follow that are no valid page header.
    bool ReadPageHeader(bool* damaged);

    bool StartDoc();
    bool CheckArgc();
    bool OpenPageStream();
    bool GetPPD();
    void InitializeSetting(char* options);
    bool StartPage();
    void LogPageHeader();
    CardPrinter* CreatePrinter();
    bool PageProc();
    xImage* CreatePageImage();
    Render* CreateRender();
    bool EndPage();
    void EndDoc();

    bool IsCancelled() const { return *s_Cancel != 0; }
    void Cancel() { *s_Cancel = 1; }
    // Records why the job fails; only the first failure counts, and none
    // while the job is being cancelled (that failure is the cancellation's).
    void Fail(const std::string& reason);

    int m_fd = 0;
    cups_raster_t* m_ras = nullptr;
    cups_page_header2_t m_header{};
    ppd_file_t* m_ppd = nullptr;
    int m_page = 0;
    JobInfo m_jobInfo;
    StatusHandler m_status;
    CardPrinter* m_pPrinter = nullptr;
    int m_argc;
    char** m_argv;
    CmdHandler* m_pCmdHandler = nullptr;
    std::string m_failure;
    std::vector<unsigned char> m_input;
    size_t m_inputStart = 0;
    size_t m_inputEnd = 0;
    unsigned long long m_inputUsed = 0;  // bytes handed to libcups
    bool m_inputEnded = false;           // the raster input is at its end
};
