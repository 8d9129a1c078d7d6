#pragma once
// The filter driver: a process-wide singleton that owns every per-job resource
// (raster stream, PPD, settings, command channel, the card job) and runs the
// job's page loop over the raster pages it reads.

#include <cups/raster.h>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "CardJob.h"
#include "Command/StdioChannel.h"
#include "Job/JobInfo.h"
#include "Job/PpdOptions.h"
#include "common.h"

class RasterProc {
public:
    static RasterProc* CreateInstance(int argc, char** argv);
    ~RasterProc();

    RasterProc(const RasterProc&) = delete;
    RasterProc& operator=(const RasterProc&) = delete;

    // Runs the whole job; false when it failed or was cancelled.
    bool Process();
    // Whether the job ended early: cancelled, or stopped after a failed page.
    bool Stopped() const { return IsCancelled() || (m_cardJob && m_cardJob->Stopped()); }
    // Why the job failed, for the one "ERROR:" line on standard error; empty
    // when the job completed or was cancelled by SIGTERM.
    const std::string& FailureReason() const;

    static RasterProc* s_instance;

private:
    RasterProc(int argc, char** argv);

    // libcups reads the raster through ReadRaster (see there).
    static ssize_t ReadRaster(void* ctx, unsigned char* buffer, size_t bytes);
    ssize_t ReadInput(unsigned char* buffer, size_t bytes);
    ssize_t ReadDirect(unsigned char* buffer, size_t bytes);
    // Whether libcups reads into the pixel buffer of the page being read.
    bool IsInPixelTarget(const unsigned char* buffer) const;
    // Reads the next page header; false at the end of the stream, and false
    // with the job failed when bytes follow that are no valid page header.
    bool ReadPageHeader();

    bool StartDoc();
    void PrintPages();
    bool CheckArgc();
    bool OpenPageStream();
    bool GetPPD();
    void InitializeSetting(char* options);
    // Reads the page's pixels into the card job's buffer.
    bool ReadPixels(unsigned char* pixels, size_t size);
    void EndDoc();
    // Pages started so far; 0 before the card job exists.
    int PageNumber() const { return m_cardJob ? m_cardJob->Pages() : 0; }

    static bool IsCancelled() { return CancelFlag::IsSet(); }
    // Records why the job fails; only the first failure counts, and none
    // while the job is being cancelled (that failure is the cancellation's).
    void Fail(const std::string& reason);

    int m_fd = 0;
    cups_raster_t* m_ras = nullptr;
    cups_page_header2_t m_header{};
    std::unique_ptr<PpdOptions> m_ppd;
    JobInfo m_jobInfo;
    int m_argc;
    char** m_argv;
    StdioChannel m_channel;
    std::unique_ptr<CardJob> m_cardJob;
    std::string m_failure;  // before the card job exists; then the card job's
    std::vector<unsigned char> m_input;
    size_t m_inputStart = 0;
    size_t m_inputEnd = 0;
    unsigned long long m_inputUsed = 0;      // bytes handed to libcups
    bool m_inputEnded = false;               // the raster input is at its end
    unsigned char* m_pixelTarget = nullptr;  // the page's pixel buffer while it is read
    size_t m_pixelTargetSize = 0;
};
