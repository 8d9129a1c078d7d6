#include "RasterProc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Log/Logger.h"

namespace {

const char* const kLogName = "cp";

// The raster input is read in chunks of this size; libcups asks for at least
// kReadAheadRequest bytes only to fill its read-ahead buffer.
const size_t kInputChunk = 65536;
const size_t kReadAheadRequest = 65536;

// The job id names the log file of a job that starts while another holds
// the fixed one; an argument that is no job id gives the process id.
std::string JobLogTag(int argc, char** argv)
{
    if (argc > 1) {
        const std::string id = argv[1];
        if (!id.empty() && id.size() <= 20 && id.find_first_not_of("0123456789") == std::string::npos) {
            return id;
        }
    }
    return std::to_string(static_cast<long>(getpid()));
}

}  // namespace

RasterProc* RasterProc::s_instance = nullptr;

RasterProc* RasterProc::CreateInstance(int argc, char** argv)
{
    if (s_instance != nullptr) {
        return s_instance;
    }
    s_instance = new RasterProc(argc, argv);
    return s_instance;
}

RasterProc::RasterProc(int argc, char** argv) : m_argc(argc), m_argv(argv)
{
    mode_t previousMask = umask(022);
    Logger& logger = Logger::getInstance();
    logger.setLoggerPath(Logger::MAIN_LOGGER_ID, Logger::folder());
    logger.setLoggerName(Logger::MAIN_LOGGER_ID, kLogName);
    // The lines reach cupsd's error log when the log folder is unusable.
    logger.setStderrFallback(true);
    // Empty the previous job's log, or, while another job still writes it,
    // start a file of this job's own beside it.
    logger.openJobLog(JobLogTag(argc, argv));
    logger.start();
    umask(previousMask);
}

// The card job goes before the channel it borrows; logging stops last.
RasterProc::~RasterProc()
{
    m_cardJob.reset();
    s_instance = nullptr;
    Logger::getInstance().stop();
}

void RasterProc::Fail(const std::string& reason)
{
    if (m_cardJob) {
        m_cardJob->Fail(reason);
    } else if (m_failure.empty() && !IsCancelled()) {
        m_failure = reason;
    }
}

const std::string& RasterProc::FailureReason() const
{
    if (!m_failure.empty() || !m_cardJob) {
        return m_failure;
    }
    return m_cardJob->FailureReason();
}

bool RasterProc::Process()
{
    if (StartDoc()) {
        PrintPages();
    }
    EndDoc();
    LOGD("EndDoc out and finish job");
    return FailureReason().empty() && !IsCancelled();
}

// Start, print and end each page in turn, until the raster stream ends, a page
// fails or the job is cancelled. A page that failed is still ended, so that the
// printer of a finished card is released.
void RasterProc::PrintPages()
{
    while (!Stopped() && ReadPageHeader()) {
        if (!m_cardJob->StartPage(m_header)) {
            return;  // StartPage has said why, unless the job was cancelled
        }
        m_cardJob->PrintPage([this](unsigned char* pixels, size_t size) { return ReadPixels(pixels, size); });
        m_cardJob->EndPage();
        LOGD("******************************Finished page %d ******************************", PageNumber());
    }
}

bool RasterProc::StartDoc()
{
    LOGD("StartDoc method in.");
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (!CheckArgc() || !OpenPageStream() || !GetPPD()) {
        return false;
    }
    InitializeSetting(m_argv[5]);
    m_jobInfo.Initialize(m_ppd->Get(), m_argv[1]);
    m_cardJob = std::make_unique<CardJob>(m_jobInfo, m_channel);
    return true;
}

bool RasterProc::CheckArgc()
{
    if (m_argc == 6 || m_argc == 7) {
        return true;
    }
    LOGE("rastertocorvcp job-id user title copies options [file]");
    Fail("Wrong number of arguments; usage: rastertocorvcp job-id user title copies options [file]");
    return false;
}

bool RasterProc::OpenPageStream()
{
    if (m_argc == 7) {
        int fd = open(m_argv[6], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            LOGE("ERROR: Unable to open raster file");
            Fail("Unable to open raster file");
            sleep(1);
            return false;
        }
        m_fd = fd;
    } else {
        m_fd = 0;
    }
    m_input.resize(kInputChunk);
    m_ras = cupsRasterOpenIO(ReadRaster, this, CUPS_RASTER_READ);
    if (m_ras == nullptr) {
        LOGD("cupsRasterOpen failed.");
        Fail("Unable to read the raster stream");
        return false;
    }
    return true;
}

// libcups fills a read-ahead buffer of its own (a request of at least
// kReadAheadRequest bytes) and keeps what it has not used yet. For such a
// request one byte is handed over, so libcups never holds bytes it has not
// used: the bytes handed over are the bytes used, and a failed header read
// that used none is the end of the stream, not a damaged header (libcups
// reports both alike). A request into the page's own pixel buffer is no
// read-ahead: libcups asks there for exactly the bytes the page still needs,
// and gets them in as few calls as the input allows.
ssize_t RasterProc::ReadRaster(void* ctx, unsigned char* buffer, size_t bytes)
{
    RasterProc* self = static_cast<RasterProc*>(ctx);
    const bool intoPixels = self->IsInPixelTarget(buffer);
    return self->ReadInput(buffer, bytes >= kReadAheadRequest && !intoPixels ? 1 : bytes);
}

bool RasterProc::IsInPixelTarget(const unsigned char* buffer) const
{
    const auto at = reinterpret_cast<std::uintptr_t>(buffer);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_pixelTarget);
    return m_pixelTarget != nullptr && at >= begin && at < begin + m_pixelTargetSize;
}

ssize_t RasterProc::ReadInput(unsigned char* buffer, size_t bytes)
{
    if (m_inputStart == m_inputEnd && bytes >= m_input.size()) {
        return ReadDirect(buffer, bytes);
    }
    if (m_inputStart == m_inputEnd) {
        ssize_t got;
        do {
            got = read(m_fd, m_input.data(), m_input.size());
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            m_inputEnded = got == 0;
            return got;
        }
        m_inputStart = 0;
        m_inputEnd = static_cast<size_t>(got);
    }
    const size_t count = std::min(bytes, m_inputEnd - m_inputStart);
    memcpy(buffer, m_input.data() + m_inputStart, count);
    m_inputStart += count;
    m_inputUsed += count;
    return static_cast<ssize_t>(count);
}

// A large request with nothing buffered is read straight into its buffer.
ssize_t RasterProc::ReadDirect(unsigned char* buffer, size_t bytes)
{
    ssize_t got;
    do {
        got = read(m_fd, buffer, bytes);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        m_inputEnded = got == 0;
        return got;
    }
    m_inputUsed += static_cast<unsigned long long>(got);
    return got;
}

bool RasterProc::ReadPageHeader()
{
    if (m_ras == nullptr) {
        return false;
    }
    const unsigned long long usedBefore = m_inputUsed;
    if (cupsRasterReadHeader2(m_ras, &m_header) != 0) {
        return true;
    }
    if (m_inputUsed == usedBefore && m_inputEnded) {
        return false;
    }
    LOGE("The raster header of page %d is damaged.", PageNumber() + 1);
    Fail(Format("The raster header of page %u is damaged", static_cast<unsigned>(PageNumber() + 1)));
    return false;
}

bool RasterProc::GetPPD()
{
    m_ppd = std::make_unique<PpdOptions>(getenv("PPD"));
    if (!m_ppd->IsOpen()) {
        LOGE("The PPD file could not be opened.");
        LOGD("%s.", m_ppd->Error().c_str());
        Fail("The PPD file could not be opened");
        return false;
    }
    return true;
}

void RasterProc::InitializeSetting(char* options)
{
    LOGD("InitializeSetting method in.");
    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options, 0, &parsed);
    m_ppd->Mark(count, parsed);
    cupsFreeOptions(count, parsed);
}

bool RasterProc::ReadPixels(unsigned char* pixels, size_t size)
{
    m_pixelTarget = pixels;
    m_pixelTargetSize = size;
    const unsigned read = cupsRasterReadPixels(m_ras, pixels, static_cast<unsigned>(size));
    m_pixelTarget = nullptr;
    m_pixelTargetSize = 0;
    if (read == 0) {
        LOGE("cupsRasterReadPixels error.");
        Fail(Format("Unable to read the pixels of page %u", static_cast<unsigned>(PageNumber())));
        return false;
    }
    return true;
}

void RasterProc::EndDoc()
{
    if (m_cardJob) {
        m_cardJob->EndDoc();
    } else {
        LOGD("EndDoc method in.");
    }
    m_ppd.reset();
    if (m_ras != nullptr) {
        cupsRasterClose(m_ras);
        m_ras = nullptr;
    }
    if (m_fd > 0) {
        close(m_fd);
        m_fd = 0;
    }
    if (!m_cardJob) {
        LOGE("No pages were found.");
        Fail("No pages were found.");
    }
}
