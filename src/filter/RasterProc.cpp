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
#include <new>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"
#include "ModelFactory.h"
#include "Printer/CardPrinter.h"
#include "Render/Render.h"

namespace {

const char* const kLogPath = "/tmp/cvcp_log/";
const char* const kLogName = "cp";

// No card needs more than this many pixels along either side: a CR80 card's
// long side (85.6 mm) at 1200 dpi is about 4050 pixels.
const uint32_t kMaxPageSide = 4800;
// The page is fitted to the card at its own resolution, so the resolution sets
// the size of the fitted page: at 1200 dpi the largest model card is 2648 x 4224
// pixels, within kMaxPageSide.
const uint32_t kMaxResolution = 1200;
const uint32_t kPrintableBitsPerColor = 8;
// The raster input is read in chunks of this size; libcups asks for at least
// kReadAheadRequest bytes only to fill its read-ahead buffer.
const size_t kInputChunk = 65536;
const size_t kReadAheadRequest = 65536;
const uint32_t kPrintableBitsPerPixel = 24;

std::string Format(const char* fmt, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char text[160];
    snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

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

// An enumerated header field read as the integer it holds: a raster stream may
// carry any 32-bit value there, and a value outside the enumerators must not be
// loaded as the enum type.
template <typename Enum>
unsigned FieldValue(const Enum& field)
{
    static_assert(sizeof(Enum) == sizeof(unsigned), "enumerated header fields are 32 bits wide");
    unsigned value = 0;
    memcpy(&value, &field, sizeof value);
    return value;
}

bool IsRgbColorSpace(unsigned space)
{
    return space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB;
}

bool IsPrintableResolution(unsigned dpi)
{
    return dpi >= 1 && dpi <= kMaxResolution;
}

// A zero-filled buffer of `size` bytes; false when there is no memory for it.
bool AllocateZeroed(std::vector<unsigned char>* buffer, size_t size)
{
    try {
        buffer->assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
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
    logger.setLoggerPath(Logger::MAIN_LOGGER_ID, kLogPath);
    logger.setLoggerName(Logger::MAIN_LOGGER_ID, kLogName);
    // The lines reach cupsd's error log when the log folder is unusable.
    logger.setStderrFallback(true);
    // Empty the previous job's log, or, while another job still writes it,
    // start a file of this job's own beside it.
    logger.openJobLog(JobLogTag(argc, argv));
    logger.start();
    umask(previousMask);
}

// The printer goes before the channel it borrows; logging stops last.
RasterProc::~RasterProc()
{
    m_pPrinter.reset();
    s_instance = nullptr;
    m_pCmdHandler.reset();
    Logger::getInstance().stop();
}

void RasterProc::Fail(const std::string& reason)
{
    if (m_failure.empty() && !IsCancelled()) {
        m_failure = reason;
    }
}

void RasterProc::FailPage(const std::string& reason)
{
    Fail(reason);
    m_pageFailed = true;
}

bool RasterProc::Process()
{
    if (StartDoc()) {
        PrintPages();
    }
    EndDoc();
    LOGD("EndDoc out and finish job");
    return m_failure.empty() && !IsCancelled();
}

// Start, print and end each page in turn, until the raster stream ends, a page
// fails or the job is cancelled. A page that failed is still ended, so that the
// printer of a finished card is released.
void RasterProc::PrintPages()
{
    while (!Stopped() && ReadPageHeader()) {
        if (!StartPage()) {
            m_pageFailed = true;  // StartPage has said why, unless the job was cancelled
            return;
        }
        if (!PageProc()) {
            FailPage(Format("Page %u could not be printed", static_cast<unsigned>(m_page)));
        }
        if (!EndPage()) {
            FailPage(Format("The printer did not finish page %u", static_cast<unsigned>(m_page)));
        }
        LOGD("******************************Finished page %d ******************************", m_page);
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
    m_jobInfo.Initialize(m_ppd, m_argv[1]);
    m_pCmdHandler = std::make_unique<CmdHandler>(m_jobInfo.Printer());
    m_status.SetCmdHandler(m_pCmdHandler.get());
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
// reports both alike).
ssize_t RasterProc::ReadRaster(void* ctx, unsigned char* buffer, size_t bytes)
{
    RasterProc* self = static_cast<RasterProc*>(ctx);
    return self->ReadInput(buffer, bytes >= kReadAheadRequest ? 1 : bytes);
}

ssize_t RasterProc::ReadInput(unsigned char* buffer, size_t bytes)
{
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
    LOGE("The raster header of page %d is damaged.", m_page + 1);
    Fail(Format("The raster header of page %u is damaged", static_cast<unsigned>(m_page + 1)));
    return false;
}

bool RasterProc::GetPPD()
{
    m_ppd = ppdOpenFile(getenv("PPD"));
    if (m_ppd == nullptr) {
        LOGE("The PPD file could not be opened.");
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        LOGD("%s on line %d.", ppdErrorString(status), line);
        Fail("The PPD file could not be opened");
        return false;
    }
    return true;
}

void RasterProc::InitializeSetting(char* options)
{
    LOGD("InitializeSetting method in.");
    ppdMarkDefaults(m_ppd);
    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options, 0, &parsed);
    if (count > 0) {
        cupsMarkOptions(m_ppd, count, parsed);
        cupsFreeOptions(count, parsed);
    }
}

bool RasterProc::StartPage()
{
    LOGD("StartPage method in.");
    ++m_page;
    if (IsCancelled()) {
        return false;
    }
    m_jobInfo.SetPage(m_page);
    m_jobInfo.SetHeader(&m_header);
    LogPageHeader();
    if (m_page == 1 && m_jobInfo.Bidirection() && !WaitForPrinter()) {
        Fail("The printer did not report a ready status");
        return false;
    }
    if (!m_pPrinter) {
        m_pPrinter = CreatePrinter();
        if (!m_pPrinter) {
            Fail(Format("Unsupported printer model %u", static_cast<unsigned>(m_jobInfo.Printer())));
            return false;
        }
    }
    m_pPrinter->SetJobInfo(m_jobInfo);
    m_pPrinter->SetCmdHandler(m_pCmdHandler.get());
    const int card = m_jobInfo.IsDuplex() ? (m_page + 1) / 2 : m_page;
    CupsReport::Info("Printing card %d (%s)", card, m_jobInfo.Side() == FRONT ? "front" : "back");
    return true;
}

bool RasterProc::WaitForPrinter()
{
    CupsReport::Info("Waiting for the printer");
    return m_status.Check();
}

// One impression per printed side, that is per page of the card (IPP counts
// impressions by side); copies arrive as pages of their own.
void RasterProc::CountCardImpressions(int pages)
{
    for (int i = 0; i < pages; ++i) {
        CupsReport::Impression();
    }
}

std::unique_ptr<CardPrinter> RasterProc::CreatePrinter()
{
    return ModelFactory::CreatePrinter(m_jobInfo);
}

std::unique_ptr<Render> RasterProc::CreateRender()
{
    return ModelFactory::CreateRender(m_jobInfo);
}

void RasterProc::LogPageHeader()
{
    const cups_page_header2_t& h = m_header;
    LOGD("******************************Start Page %d ******************************", m_page);
    LOGD("Duplex = %d", FieldValue(h.Duplex));
    LOGD("HWResolution = [ %d %d ]", h.HWResolution[0], h.HWResolution[1]);
    LOGD("ImagingBoundingBox = [ %d %d %d %d ]", h.ImagingBoundingBox[0], h.ImagingBoundingBox[1],
         h.ImagingBoundingBox[2], h.ImagingBoundingBox[3]);
    LOGD("Margins = [ %d %d ]", h.Margins[0], h.Margins[1]);
    LOGD("ManualFeed = %d", FieldValue(h.ManualFeed));
    LOGD("MediaPosition = %d", h.MediaPosition);
    LOGD("NumCopies = %d", h.NumCopies);
    LOGD("Orientation = %d", FieldValue(h.Orientation));
    LOGD("PageSize = [ %d %d ]", h.PageSize[0], h.PageSize[1]);
    LOGD("cupsWidth = %d", h.cupsWidth);
    LOGD("cupsHeight = %d", h.cupsHeight);
    LOGD("cupsMediaType = %d", h.cupsMediaType);
    LOGD("cupsBitsPerColor = %d", h.cupsBitsPerColor);
    LOGD("cupsBitsPerPixel = %d", h.cupsBitsPerPixel);
    LOGD("cupsBytesPerLine = %d", h.cupsBytesPerLine);
    LOGD("cupsColorOrder = %d", FieldValue(h.cupsColorOrder));
    LOGD("cupsColorSpace = %d", FieldValue(h.cupsColorSpace));
    LOGD("cupsCompression = %d", h.cupsCompression);
}

bool RasterProc::PageProc()
{
    LOGD("PageProc method in.");
    std::unique_ptr<xImage> image = CreatePageImage();
    if (!image) {
        return false;
    }
    std::unique_ptr<Render> render = CreateRender();
    if (!render) {
        Fail(Format("No renderer for printer model %u", static_cast<unsigned>(m_jobInfo.Printer())));
        return false;
    }
    render->RenderPage(image.get());
    render.reset();
    LOGD("Delete render instance.");
    // The printer takes the page, and releases it when it has no ribbon for it.
    if (!m_pPrinter->SetRibbon(std::move(image))) {
        Fail(Format("Page %u could not be prepared for ribbon type %u", static_cast<unsigned>(m_page),
                    static_cast<unsigned>(m_jobInfo.Ribbon())));
        return false;
    }
    if (IsCancelled()) {
        return false;
    }
    if (!m_pPrinter->Print()) {
        Fail(Format("Printing page %u failed: the printer did not accept a command", static_cast<unsigned>(m_page)));
        return false;
    }
    if (m_jobInfo.IsCardEndPage()) {
        CountCardImpressions(m_jobInfo.IsDuplex() ? 2 : 1);
    }
    return true;
}

bool RasterProc::IsPrintableHeader(const cups_page_header2_t& h, std::string* reason)
{
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxPageSide || h.cupsHeight > kMaxPageSide) {
        *reason = Format("page size %ux%u pixels is outside 1..%u", h.cupsWidth, h.cupsHeight, kMaxPageSide);
        return false;
    }
    if (!IsPrintableResolution(h.HWResolution[0]) || !IsPrintableResolution(h.HWResolution[1])) {
        *reason = Format("resolution %ux%u dpi is outside 1..%u", h.HWResolution[0], h.HWResolution[1], kMaxResolution);
        return false;
    }
    const unsigned order = FieldValue(h.cupsColorOrder);
    if (h.cupsBitsPerColor != kPrintableBitsPerColor || h.cupsBitsPerPixel != kPrintableBitsPerPixel ||
        order != CUPS_ORDER_CHUNKED || !IsRgbColorSpace(FieldValue(h.cupsColorSpace))) {
        *reason = Format("only 24-bit chunked RGB is printable (bits per color %u, bits per pixel %u, order %u)",
                         h.cupsBitsPerColor, h.cupsBitsPerPixel, order);
        return false;
    }
    // Both bounds in 64 bits: a crafted header must neither overflow nor leave
    // the image reading rows past the end of the buffer.
    uint64_t rowBytes = uint64_t{h.cupsWidth} * h.cupsBitsPerPixel / 8;
    if (h.cupsBytesPerLine < rowBytes || h.cupsBytesPerLine > uint64_t{kMaxPageSide} * kPrintableBitsPerPixel / 8) {
        *reason = Format("bytes per line %u do not fit a width of %u pixels", h.cupsBytesPerLine, h.cupsWidth);
        return false;
    }
    return true;
}

std::unique_ptr<xImage> RasterProc::CreatePageImage()
{
    std::string problem;
    if (!IsPrintableHeader(m_header, &problem)) {
        LOGE("Unsupported raster page %d: %s", m_page, problem.c_str());
        Fail(Format("Unsupported raster page %u: ", static_cast<unsigned>(m_page)) + problem);
        return nullptr;
    }
    const size_t size = size_t{m_header.cupsBytesPerLine} * m_header.cupsHeight;
    // Released on return: the image keeps its own copy of the pixels.
    std::vector<unsigned char> buffer;
    if (!AllocateZeroed(&buffer, size)) {
        LOGE("Unable to allocate %zu bytes for page %d.", size, m_page);
        Fail(Format("Out of memory for page %u", static_cast<unsigned>(m_page)));
        return nullptr;
    }
    if (cupsRasterReadPixels(m_ras, buffer.data(), static_cast<unsigned>(size)) == 0) {
        LOGE("cupsRasterReadPixels error.");
        Fail(Format("Unable to read the pixels of page %u", static_cast<unsigned>(m_page)));
        return nullptr;
    }
    auto image = std::make_unique<xImage>(buffer.data(), m_header.cupsBytesPerLine, m_header.cupsWidth,
                                          m_header.cupsHeight, m_header.cupsBitsPerPixel);
    if (image->IsEmpty()) {
        LOGE("The image of page %d could not be created.", m_page);
        Fail(Format("Out of memory for page %u", static_cast<unsigned>(m_page)));
        return nullptr;
    }
    return image;
}

bool RasterProc::EndPage()
{
    LOGD("EndPage method in.");
    if (m_jobInfo.IsCardEndPage() && m_pPrinter) {
        m_pPrinter.reset();
        LOGD("EndPage Delete printer instance.");
    }
    if (m_jobInfo.Bidirection()) {
        if (Stopped()) {
            return false;
        }
        if (m_jobInfo.IsCardEndPage() && !WaitForPrinter()) {
            Fail(Format("The printer did not report a ready status after page %u", static_cast<unsigned>(m_page)));
            return false;
        }
    }
    if (Stopped()) {
        return false;
    }
    sleep(1);
    return true;
}

void RasterProc::EndDoc()
{
    LOGD("EndDoc method in.");
    if (m_pPrinter && !Stopped()) {
        LOGD("Only one page but selected duplex, print last page");
        // A failed command here fails the job like any other printed card.
        if (!m_pPrinter->PrintSimplex()) {
            Fail(Format("Printing the last card (page %u) failed: the printer did not accept a command",
                        static_cast<unsigned>(m_page)));
        } else {
            CountCardImpressions(1);
        }
        if (m_jobInfo.Bidirection()) {
            WaitForPrinter();
        }
    }
    if (m_ppd != nullptr) {
        ppdClose(m_ppd);
        m_ppd = nullptr;
    }
    if (m_ras != nullptr) {
        cupsRasterClose(m_ras);
        m_ras = nullptr;
    }
    if (m_fd > 0) {
        close(m_fd);
        m_fd = 0;
    }
    if (m_page == 0) {
        LOGE("No pages were found.");
        Fail("No pages were found.");
    }
}
