#include "jobs/DocumentFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/ModelCatalog.h"
#include "documents/RenderChild.h"
#include "documents/RenderLimits.h"
#include "base/StopFlag.h"

const char* const DocumentFilter::kPrinterFormat = "image/png";

namespace {

const char* const kPdf = "application/pdf";
const char* const kPng = "image/png";
const char* const kJpeg = "image/jpeg";
const char* const kPrintableFormats[] = {"image/pwg-raster", "image/urf", kPng, kJpeg, kPdf};

const char* const kAutoFormat = "application/octet-stream";

// Why a document of this format cannot be printed.
std::string FormatProblem(const std::string& format)
{
    return (format == kAutoFormat ? std::string("The document's format is not recognised")
                                  : "Documents of type " + format + " cannot be printed") +
           "; send PWG raster, Apple raster, PNG, JPEG or PDF";
}

// A document that cannot be printed ends its job with this reason and message.
void FailDocument(pappl_job_t* job, const std::string& message)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "%s", message.c_str());
}

// The printer's raster interface, driven as PAPPL drives it for a streamed
// raster job.
class DriverRun {
public:
    DriverRun(pappl_job_t* job, pappl_device_t* device, bool colour) : m_job(job), m_device(device)
    {
        papplPrinterGetDriverData(papplJobGetPrinter(job), &m_driver);
        m_options = papplJobCreatePrintOptions(job, 1, colour);
    }
    ~DriverRun() { papplJobDeletePrintOptions(m_options); }
    DriverRun(const DriverRun&) = delete;
    DriverRun& operator=(const DriverRun&) = delete;

    bool StartJob() { return m_driver.rstartjob_cb(m_job, m_options, m_device); }
    int Resolution() const { return m_options->printer_resolution[0]; }
    bool StartPage(const cups_page_header2_t& header, unsigned page)
    {
        m_options->header = header;
        return m_driver.rstartpage_cb(m_job, m_options, m_device, page);
    }
    void WriteLine(unsigned y, const unsigned char* line)
    {
        m_driver.rwriteline_cb(m_job, m_options, m_device, y, line);
    }
    bool EndPage(unsigned page)
    {
        const bool ended = m_driver.rendpage_cb(m_job, m_options, m_device, page);
        if (ended) {
            papplJobSetImpressionsCompleted(m_job, 1);
        }
        return ended;
    }
    bool EndJob() { return m_driver.rendjob_cb(m_job, m_options, m_device); }

private:
    pappl_job_t* m_job;
    pappl_device_t* m_device;
    pappl_pr_driver_data_t m_driver;
    pappl_pr_options_t* m_options = nullptr;
};

// Raster pages read through libcups from a file or from a render child,
// counting what it takes, so that the end of the pages can be told from a
// damaged page header.
class RasterFile {
public:
    using Source = std::function<ssize_t(unsigned char* buffer, size_t bytes)>;

    explicit RasterFile(Source source) : m_source(std::move(source))
    {
        m_raster = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
    }
    ~RasterFile()
    {
        if (m_raster != nullptr) {
            cupsRasterClose(m_raster);
        }
    }
    RasterFile(const RasterFile&) = delete;
    RasterFile& operator=(const RasterFile&) = delete;

    bool IsOpen() const { return m_raster != nullptr; }
    // The next page header; false at the end of the pages, and false with
    // `damaged` set when bytes follow that are no page header.
    bool NextHeader(cups_page_header2_t* header, bool* damaged)
    {
        const unsigned long long usedBefore = m_used;
        if (cupsRasterReadHeader2(m_raster, header) != 0) {
            return true;
        }
        *damaged = !(m_used == usedBefore && m_ended);
        return false;
    }
    bool ReadLine(unsigned char* line, unsigned bytes) { return cupsRasterReadPixels(m_raster, line, bytes) == bytes; }

private:
    static ssize_t Read(void* context, unsigned char* buffer, size_t bytes)
    {
        auto* file = static_cast<RasterFile*>(context);
        const ssize_t got = file->m_source(buffer, bytes);
        if (got > 0) {
            file->m_used += static_cast<unsigned long long>(got);
        }
        file->m_ended = got == 0;
        return got;
    }

    Source m_source;
    cups_raster_t* m_raster = nullptr;
    unsigned long long m_used = 0;
    bool m_ended = false;
};

// A spooled file, read as read(2) reads it.
class SpooledFile {
public:
    explicit SpooledFile(const char* path) : m_fd(path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1) {}
    ~SpooledFile()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    SpooledFile(const SpooledFile&) = delete;
    SpooledFile& operator=(const SpooledFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    ssize_t Read(unsigned char* buffer, size_t bytes)
    {
        ssize_t got;
        do {
            got = read(m_fd, buffer, bytes);
        } while (got < 0 && errno == EINTR);
        return got;
    }

private:
    int m_fd;
};

// Prints the raster pages of the file, at most maxPages of them; false when
// the job is to be aborted.
bool PrintRasterPages(pappl_job_t* job, DriverRun& run, RasterFile& file, unsigned maxPages)
{
    cups_page_header2_t header;
    bool damaged = false;
    unsigned page = 0;
    while (!papplJobIsCanceled(job) && file.NextHeader(&header, &damaged)) {
        ++page;
        if (page > maxPages) {
            FailDocument(job, "The document has more than " + std::to_string(maxPages) + " pages");
            return false;
        }
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u raster data is %ux%ux%u", page, header.cupsWidth,
                    header.cupsHeight, header.cupsBitsPerPixel);
        // The driver checks the header before anything is allocated from it.
        if (!run.StartPage(header, page)) {
            return false;
        }
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight && file.ReadLine(line.data(), header.cupsBytesPerLine); ++y) {
            run.WriteLine(y, line.data());
        }
        if (!run.EndPage(page)) {
            return false;
        }
    }
    if (damaged) {
        FailDocument(job, "The raster header of page " + std::to_string(page + 1) + " is damaged");
        return false;
    }
    return true;
}

// What the render child is asked: the job's format, its resolution, the card
// at that resolution, and the job's pages.
RenderChild::Request RenderRequest(pappl_job_t* job, const char* format, int resolution)
{
    RenderChild::Request request;
    request.format = format;
    request.resolution = resolution > 0 ? static_cast<unsigned>(resolution) : 300;
    const ModelDriver* driver = ModelCatalog::Find(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    int width = 0;
    int length = 0;
    if (driver != nullptr) {
        ModelCatalog::CardSize(*driver, &width, &length);
    }
    // Hundredths of a millimetre; a whole pixel less rather than one the card lacks.
    request.cardWidth = static_cast<unsigned>(std::max(width, 1)) * request.resolution / 2540;
    request.cardHeight = static_cast<unsigned>(std::max(length, 1)) * request.resolution / 2540;
    // PAPPL takes one range, checked; it offers page-ranges for PDF.
    ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges");
    if (ranges != nullptr && ippGetValueTag(ranges) == IPP_TAG_RANGE && ippGetCount(ranges) == 1) {
        int last = 0;
        const int first = ippGetRange(ranges, 0, &last);
        if (first >= 1 && last >= first) {
            request.firstPage = static_cast<unsigned>(first);
            request.lastPage = static_cast<unsigned>(last);
        }
    }
    return request;
}

// Reaps the render child and logs what it cost.
RenderChild::Outcome Ended(pappl_job_t* job, RenderChild& child)
{
    const RenderChild::Outcome outcome = child.Finish();
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The document renderer ended after %.2f s, using at most %ld kB",
                outcome.seconds, outcome.peakMemoryKb);
    return outcome;
}

}  // namespace

void DocumentFilter::Register(pappl_system_t* system)
{
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kPrinterFormat, PrintRasterFile, nullptr);
    papplSystemAddMIMEFilter(system, "image/urf", kPrinterFormat, PrintRasterFile, nullptr);
    for (const char* rendered : {kPng, kJpeg, kPdf}) {
        papplSystemAddMIMEFilter(system, rendered, kPrinterFormat, PrintRenderedFile, const_cast<char*>(rendered));
    }
}

bool DocumentFilter::IsPrintable(const char* format)
{
    if (format == nullptr) {
        return false;
    }
    for (const char* printable : kPrintableFormats) {
        if (strcmp(format, printable) == 0) {
            return true;
        }
    }
    return false;
}

bool DocumentFilter::CheckFormat(pappl_client_t* client)
{
    ipp_t* request = papplClientGetRequest(client);
    const ipp_op_t operation = ippGetOperation(request);
    if (operation != IPP_OP_PRINT_JOB && operation != IPP_OP_VALIDATE_JOB && operation != IPP_OP_SEND_DOCUMENT) {
        return true;
    }
    ipp_attribute_t* supplied = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
    ipp_attribute_t* detected = ippFindAttribute(request, "document-format-detected", IPP_TAG_MIMETYPE);
    const char* format = ippGetString(detected != nullptr ? detected : supplied, 0, nullptr);
    // Validate-Job has no document to tell the format of an unnamed one.
    const bool unnamed = format == nullptr || strcmp(format, kAutoFormat) == 0;
    if ((unnamed && operation == IPP_OP_VALIDATE_JOB) || IsPrintable(format)) {
        return true;
    }
    papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "%s",
                          FormatProblem(unnamed ? kAutoFormat : format).c_str());
    if (supplied != nullptr) {
        ipp_attribute_t* copy = ippCopyAttribute(papplClientGetResponse(client), supplied, 0);
        ippSetGroupTag(papplClientGetResponse(client), &copy, IPP_TAG_UNSUPPORTED_GROUP);
    }
    return false;
}

void DocumentFilter::NoteFormat(pappl_system_t* system, pappl_job_t* job)
{
    const char* format = papplJobGetFormat(job);
    if (format == nullptr || IsPrintable(format)) {
        return;
    }
    const std::string message = FormatProblem(format);
    // PAPPL announces a new job while it still holds the job's lock, and the
    // job may be gone by the time anyone looks again: the job is found anew
    // by its numbers on a thread of its own, holding no other lock.
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    const int jobId = papplJobGetID(job);
    std::thread([system, printerId, jobId, message] {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
        pappl_job_t* found = printer != nullptr ? papplPrinterFindJob(printer, jobId) : nullptr;
        if (found != nullptr) {
            FailDocument(found, message);
        }
    }).detach();
}

bool DocumentFilter::PrintRasterFile(pappl_job_t* job, pappl_device_t* device, void*)
{
    SpooledFile spooled(papplJobGetFilename(job));
    RasterFile file([&spooled](unsigned char* buffer, size_t bytes) { return spooled.Read(buffer, bytes); });
    if (!spooled.IsOpen() || !file.IsOpen()) {
        FailDocument(job, "The raster document cannot be read");
        return false;
    }
    DriverRun run(job, device, true);
    if (!run.StartJob()) {
        return false;
    }
    const bool printed = PrintRasterPages(job, run, file, UINT_MAX);
    return run.EndJob() && printed;
}

bool DocumentFilter::PrintRenderedFile(pappl_job_t* job, pappl_device_t* device, void* data)
{
    const char* format = static_cast<const char*>(data);
    const char* path = papplJobGetFilename(job);
    // A picture is one card side.
    if (strcmp(format, kPdf) != 0) {
        papplJobSetImpressions(job, 1);
    }
    DriverRun run(job, device, true);
    RenderChild child;
    std::string problem = "The document cannot be read";
    if (path == nullptr || !child.Start(path, RenderRequest(job, format, run.Resolution()), &problem)) {
        FailDocument(job, problem);
        return false;
    }
    child.StopWhen([job] { return papplJobIsCanceled(job) || StopFlag::Stopping(); });
    // The child's first bytes come once it has read the document and checked
    // its pages; a document it refuses never starts a card job.
    RasterFile file([&child](unsigned char* buffer, size_t bytes) { return child.Read(buffer, bytes); });
    if (!file.IsOpen()) {
        const std::string childProblem = Ended(job, child).problem;
        // The job stays queued for the next start, as a card job that stops.
        if (StopFlag::Stopping()) {
            StopFlag::Park();
        }
        if (!papplJobIsCanceled(job)) {
            FailDocument(job, childProblem.empty() ? "The document renderer wrote no pages" : childProblem);
        }
        return false;
    }
    if (!run.StartJob()) {
        return false;
    }
    const bool printed = PrintRasterPages(job, run, file, RenderLimits::kMaxPages);
    const bool ended = run.EndJob();
    const RenderChild::Outcome outcome = Ended(job, child);
    if (!outcome.problem.empty()) {
        FailDocument(job, outcome.problem);
        return false;
    }
    return ended && printed;
}
