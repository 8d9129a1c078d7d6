/*
 * Prints spooled documents by calling the printer driver's raster callbacks directly. PAPPL picks
 * a filter by the document's type: raster files are read through libcups and passed on line by
 * line, while PNG and JPEG pictures are decoded whole and sent as a single RGB page. Both filters
 * keep the same order of job start, pages and job end, and once the job start has succeeded they
 * call the job end on failure as well. Documents that cannot be read, or whose type is not
 * accepted, leave a reason and a message on their job.
 */
#include "DocumentFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImageDocument.h"

// The destination type given for each filter below. The filters produce no file of this type; they
// drive the device themselves.
const char* const DocumentFilter::kPrinterFormat = "image/png";

namespace {

// Has to name the same types as the filters added in Register, since NoteFormat fails jobs of any
// other type.
const char* const kPrintableFormats[] = {"image/pwg-raster", "image/urf", "image/png", "image/jpeg"};
// These two are objects rather than literals because Register hands their addresses to PAPPL,
// which passes them back for each job; they have to live as long as the filters.
const FREE_IMAGE_FORMAT kPng = FIF_PNG;
const FREE_IMAGE_FORMAT kJpeg = FIF_JPEG;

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
    // Takes a copy of the driver's callbacks and creates the job's print options, which this
    // object owns and the destructor deletes.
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
        // The callbacks receive the page's layout only through the options, so the header is
        // stored there before the page starts.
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
            // PAPPL adds this 1 to the job's count, so it is given once for each page that ended
            // well.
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

// A spooled raster file read through libcups, counting what it takes, so that
// the end of the file can be told from a damaged page header.
class RasterFile {
public:
    explicit RasterFile(const char* path) : m_fd(path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1)
    {
        if (m_fd >= 0) {
            // The raster reader keeps this pointer as the context for Read, so the object must
            // stay where it is; that is why copying is deleted.
            m_raster = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
        }
    }
    ~RasterFile()
    {
        if (m_raster != nullptr) {
            cupsRasterClose(m_raster);
        }
        if (m_fd >= 0) {
            // Closing the raster stream does not close the descriptor, which belongs to this
            // object.
            close(m_fd);
        }
    }
    RasterFile(const RasterFile&) = delete;
    RasterFile& operator=(const RasterFile&) = delete;

    bool IsOpen() const { return m_raster != nullptr; }
    // The next page header; false at the end of the file, and false with
    // `damaged` set when bytes follow that are no page header.
    bool NextHeader(cups_page_header2_t* header, bool* damaged)
    {
        // The count before the attempt tells the two failures apart. If the call takes no byte and
        // meets the end of the file, the document is simply over; if it takes 100 bytes and then
        // runs out, or the read fails with an error, the header counts as damaged.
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
        ssize_t got;
        // A read interrupted by a signal is repeated, as it would otherwise look like a damaged
        // file.
        do {
            got = read(file->m_fd, buffer, bytes);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            file->m_used += static_cast<unsigned long long>(got);
        }
        file->m_ended = got == 0;
        return got;
    }

    int m_fd;
    cups_raster_t* m_raster = nullptr;
    unsigned long long m_used = 0;
    bool m_ended = false;
};

// Prints the raster pages of the file; false when the job is to be aborted.
bool PrintRasterPages(pappl_job_t* job, DriverRun& run, RasterFile& file)
{
    cups_page_header2_t header;
    bool damaged = false;
    unsigned page = 0;
    // Cancellation is tested before the next header is read, so a cancelled job leaves the loop
    // with damaged still false and is not reported as a bad document.
    while (!papplJobIsCanceled(job) && file.NextHeader(&header, &damaged)) {
        ++page;
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u raster data is %ux%ux%u", page, header.cupsWidth,
                    header.cupsHeight, header.cupsBitsPerPixel);
        // The driver checks the header before anything is allocated from it.
        if (!run.StartPage(header, page)) {
            return false;
        }
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        // Data that runs out stops the lines at the last complete one; the page is still ended,
        // and the next header read decides whether the file is over or damaged.
        for (unsigned y = 0; y < header.cupsHeight && file.ReadLine(line.data(), header.cupsBytesPerLine); ++y) {
            run.WriteLine(y, line.data());
        }
        if (!run.EndPage(page)) {
            return false;
        }
    }
    if (damaged) {
        // page counts the headers read so far, so the bad one is the next: after two good pages
        // the message names page 3.
        FailDocument(job, "The raster header of page " + std::to_string(page + 1) + " is damaged");
        return false;
    }
    return true;
}

// Describes a page of packed 8-bit RGB pixels. PageSize is in points, 72 to the inch, rounded
// down: 1016 x 648 pixels at 300 dpi give 3048 bytes per line and a page of 243 x 155 points. dpi
// must not be 0.
cups_page_header2_t RgbPageHeader(unsigned width, unsigned height, int dpi)
{
    cups_page_header2_t header;
    // Fields not set below have to read as zero, since the driver receives the whole structure.
    memset(&header, 0, sizeof header);
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 24;
    header.cupsBytesPerLine = width * 3;
    header.cupsNumColors = 3;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_SRGB;
    header.HWResolution[0] = header.HWResolution[1] = static_cast<unsigned>(dpi);
    header.PageSize[0] = static_cast<unsigned>(width * 72 / dpi);
    header.PageSize[1] = static_cast<unsigned>(height * 72 / dpi);
    return header;
}

}  // namespace

void DocumentFilter::Register(pappl_system_t* system)
{
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kPrinterFormat, PrintRasterFile, nullptr);
    papplSystemAddMIMEFilter(system, "image/urf", kPrinterFormat, PrintRasterFile, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kPrinterFormat, PrintImageFile,
                             const_cast<FREE_IMAGE_FORMAT*>(&kPng));
    papplSystemAddMIMEFilter(system, "image/jpeg", kPrinterFormat, PrintImageFile,
                             const_cast<FREE_IMAGE_FORMAT*>(&kJpeg));
}

// The comparison is exact, including case, and a null format is not printable.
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

// Fails a job whose type has no filter here, with a message that names the type; a job without a
// format, or with a printable one, is left alone.
void DocumentFilter::NoteFormat(pappl_system_t* system, pappl_job_t* job)
{
    const char* format = papplJobGetFormat(job);
    if (format == nullptr || IsPrintable(format)) {
        return;
    }
    const std::string message = (strcmp(format, "application/octet-stream") == 0
                                     ? std::string("The document's format is not recognised")
                                     : std::string("Documents of type ") + format + " cannot be printed") +
                                "; send PWG raster, Apple raster, PNG or JPEG";
    // PAPPL announces a new job while it still holds the job's lock, and the
    // job may be gone by the time anyone looks again: the job is found anew
    // by its numbers on a thread of its own, holding no other lock.
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    const int jobId = papplJobGetID(job);
    // The numbers and the message are captured by value because the thread outlives this call. The
    // system is captured as a bare pointer, so it has to outlive the thread.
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
    RasterFile file(papplJobGetFilename(job));
    // Checked before the driver's job starts, so this failure has no job end to call.
    if (!file.IsOpen()) {
        FailDocument(job, "The raster document cannot be read");
        return false;
    }
    DriverRun run(job, device, true);
    if (!run.StartJob()) {
        return false;
    }
    const bool printed = PrintRasterPages(job, run, file);
    // EndJob stands first so that it runs even when printing failed; the other way round, && would
    // skip it.
    return run.EndJob() && printed;
}

bool DocumentFilter::PrintImageFile(pappl_job_t* job, pappl_device_t* device, void* data)
{
    // data is the address of kPng or kJpeg, as given in Register.
    const FREE_IMAGE_FORMAT format = *static_cast<const FREE_IMAGE_FORMAT*>(data);
    papplJobSetImpressions(job, 1);
    DriverRun run(job, device, true);
    // The card job holds its turn from here: the picture is decoded within it.
    if (!run.StartJob()) {
        return false;
    }
    ImageDocument image;
    // This text stands when there is no file name; Read is given the string so that it can report
    // its own reason.
    std::string problem = "The image document cannot be read";
    const char* path = papplJobGetFilename(job);
    if (path == nullptr || !image.Read(path, format, &problem)) {
        // The job has already started, so it is ended before the failure is noted.
        run.EndJob();
        FailDocument(job, problem);
        return false;
    }
    const cups_page_header2_t header = RgbPageHeader(image.Width(), image.Height(), run.Resolution());
    bool printed = run.StartPage(header, 1);
    for (unsigned y = 0; printed && y < image.Height(); ++y) {
        // Rows follow one another without padding, so row y starts at y * width * 3. The size_t
        // keeps the product from wrapping at 32 bits.
        run.WriteLine(y, image.Rgb().data() + size_t{y} * header.cupsBytesPerLine);
    }
    // A page that did not start is not ended, but the job below still is.
    printed = printed && run.EndPage(1);
    return run.EndJob() && printed;
}
