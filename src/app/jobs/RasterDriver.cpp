#include "jobs/RasterDriver.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CardJob.h"
#include "devices/CardsimDevice.h"
#include "devices/ReplyDevice.h"
#include "devices/DeviceChannel.h"
#include "Job/JobInfo.h"
#include "Job/ModelTraits.h"
#include "Job/PpdOptions.h"
#include "driver/JobOptions.h"
#include "jobs/JobOrder.h"
#include "jobs/KeptPages.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"
#include "driver/ModelCatalog.h"
#include "base/StopFlag.h"
#include "jobs/PageReducer.h"
#include "driver/StateReporter.h"
#include "jobs/StreamedRaster.h"
#include "driver/VendorOption.h"
#include "common.h"

namespace {

const char* const kLogName = "app";

// Card jobs running now (each on its job's thread).
std::atomic<int> g_runningCardJobs{0};

// Counts a card job as running from when it has its printer's turn to its end.
class RunningCount {
public:
    RunningCount() = default;
    ~RunningCount()
    {
        if (m_counted) {
            --g_runningCardJobs;
        }
    }
    RunningCount(const RunningCount&) = delete;
    RunningCount& operator=(const RunningCount&) = delete;
    void Start()
    {
        ++g_runningCardJobs;
        m_counted = true;
    }

private:
    bool m_counted = false;
};

// Everything one card job owns from its start to its end. Nothing of a job
// is kept elsewhere in the process: the files the pipeline prepares from the
// model data (masks, colour transforms) are shared by all jobs and read only.
struct RunningJob {
    JobOrder::CardTurn turn;  // held to the job's end
    RunningCount counted;
    CupsReport::JobState report;  // the job's queue messages, reasons and impressions
    std::string logName;          // its log file in the log folder, without ".log"
    std::unique_ptr<StateReporter> reporter;
    std::unique_ptr<PpdOptions> ppd;
    JobInfo settings;
    std::unique_ptr<DeviceChannel> channel;
    std::unique_ptr<CardJob> card;
    int copies = 1;
    std::unique_ptr<KeptPages> kept;  // the pages again for copies after the first
    const ModelDriver* driver = nullptr;
    cups_page_header2_t pageHeader{};  // as PAPPL describes the page
    cups_page_header2_t rgbHeader{};   // as the pipeline is given it
    PageReducer reducer;               // brings pages larger than the card within it
    std::vector<unsigned char> page;
    unsigned rowsReceived = 0;  // the page's rows that came, in order from the top
    bool pageOpen = false;
    bool documentError = false;  // the document, not the printer, failed the job
};

// The largest page side a client may send: pages up to here are reduced to
// the card, larger ones are refused before anything is allocated from them.
const unsigned kMaxSentSide = 16384;

RunningJob* Running(pappl_job_t* job)
{
    return static_cast<RunningJob*>(papplJobGetData(job));
}

std::map<std::string, std::string> VendorValues(int count, const cups_option_t* options)
{
    std::map<std::string, std::string> values;
    for (int i = 0; i < count; ++i) {
        values[options[i].name] = options[i].value;
    }
    return values;
}

// The printer's defaults of its vendor attributes ("<name>-default"), as
// set in the web interface or with Set-Printer-Attributes.
std::map<std::string, std::string> PrinterDefaults(pappl_printer_t* printer,
                                                   const std::vector<VendorOption>& vendorOptions)
{
    std::map<std::string, std::string> values;
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    for (const VendorOption& option : vendorOptions) {
        const std::string name = option.Name() + "-default";
        ipp_attribute_t* attr = ippFindAttribute(attrs, name.c_str(), IPP_TAG_ZERO);
        if (attr != nullptr) {
            char value[256];
            ippAttributeString(attr, value, sizeof value);
            values[option.Name()] = value;
        }
    }
    ippDelete(attrs);
    return values;
}

// Each job logs into a file of its own, named after its printer and job.
// While it lives, what the pipeline reports on this thread (queue messages,
// reasons, impressions, log lines) is the job's: PAPPL calls a job's
// callbacks on the job's own thread.
class JobScope {
public:
    explicit JobScope(RunningJob& running) : m_report(running.report), m_log(running.logName) {}

private:
    CupsReport::Scope m_report;
    Logger::JobFileScope m_log;
};

// The job id of a job log's file name "PREFIX<id>.log", or 0.
int JobLogId(const std::string& name, const std::string& prefix)
{
    const size_t digits = name.size() - prefix.size() - 4;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".log") != 0 ||
        name.find_first_not_of("0123456789", prefix.size()) != prefix.size() + digits || digits > 9) {
        return 0;
    }
    return std::stoi(name.substr(prefix.size(), digits));
}

// Of a printer's job logs, those of the newest Logger::KEPT_JOB_LOGS jobs stay,
// as the filter keeps its own.
void PruneJobLogs(const std::string& prefix)
{
    const std::string folder = Logger::folder();
    std::vector<std::pair<int, std::string>> logs;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (const int id = JobLogId(entry->d_name, prefix)) {
                logs.emplace_back(id, entry->d_name);
            }
        }
        closedir(dir);
    }
    if (logs.size() <= static_cast<size_t>(Logger::KEPT_JOB_LOGS)) {
        return;
    }
    std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = Logger::KEPT_JOB_LOGS; i < logs.size(); ++i) {
        unlink((folder + "/" + logs[i].second).c_str());
    }
}

// The logger runs for the whole process; each job logs into a file of its own,
// app-PRINTER-job-ID.log.
void StartLog(RunningJob& running, pappl_job_t* job)
{
    static std::once_flag started;
    Logger& logger = Logger::getInstance();
    std::call_once(started, [&logger] {
        logger.setLoggerPath(Logger::MAIN_LOGGER_ID, Logger::folder());
        logger.setLoggerName(Logger::MAIN_LOGGER_ID, kLogName);
        logger.start();
    });
    const std::string prefix =
        std::string(kLogName) + "-" + CardsimDevice::FileName(papplPrinterGetName(papplJobGetPrinter(job))) + "-job-";
    running.logName = prefix + std::to_string(papplJobGetID(job));
    logger.createJobFile(running.logName);
    PruneJobLogs(prefix);
}

bool MarkJobOptions(RunningJob& running, pappl_job_t* job, pappl_pr_options_t* options, const ModelDriver& driver)
{
    running.ppd = std::make_unique<PpdOptions>(ModelCatalog::PpdPath(driver).c_str());
    if (!running.ppd->IsOpen()) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The PPD of %s cannot be read: %s", driver.description.c_str(),
                    running.ppd->Error().c_str());
        papplJobSetMessage(job, "The printer's model description cannot be read");
        return false;
    }
    const std::vector<VendorOption> vendorOptions = VendorOption::FromPpd(running.ppd->Get());
    JobOptions jobOptions;
    jobOptions.SetSides(options->sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE    ? "two-sided-long-edge"
                        : options->sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE ? "two-sided-short-edge"
                                                                             : "one-sided");
    jobOptions.SetMonochrome(options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ||
                             options->print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL);
    jobOptions.SetResolution(options->printer_resolution[0], options->printer_resolution[1]);
    jobOptions.SetVendorValues(vendorOptions, VendorValues(options->num_vendor, options->vendor),
                               PrinterDefaults(papplJobGetPrinter(job), vendorOptions));
    for (const std::string& ignored : jobOptions.Ignored()) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Ignoring %s: no such choice", ignored.c_str());
    }
    running.ppd->Mark(jobOptions.Count(), jobOptions.Options());
    running.settings.Initialize(running.ppd->Get(), std::to_string(papplJobGetID(job)).c_str());
    return true;
}

// Copies after the first: the kept pages again, each copy a card job of its
// own, so that a copy starts on a new card. The first failure ends them.
void PrintFurtherCopies(RunningJob& running, pappl_job_t* job)
{
    for (int copy = 2; copy <= running.copies && running.card->FailureReason().empty() && !running.card->Stopped();
         ++copy) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing copy %d of %d", copy, running.copies);
        running.card = std::make_unique<CardJob>(running.settings, *running.channel, running.card.get());
        CardJob& card = *running.card;
        running.kept->ForEach([&](const cups_page_header2_t& header, const std::vector<unsigned char>& pixels) {
            if (!card.StartPage(header)) {
                return false;
            }
            const bool printed = card.PrintPage(pixels.data(), pixels.size());
            const bool ended = card.EndPage();
            if (printed && ended) {
                papplJobSetImpressionsCompleted(job, 1);
            }
            return printed && ended && !card.Stopped();
        });
        card.EndDoc();
    }
}

// The card's long side at the page's resolution, in pixels: a page whose long
// side is longer is reduced to fit the card, as a print dialog fits a Letter
// or A4 page. At a resolution the card job refuses, its own limit.
uint32_t CardLongSide(const ModelDriver& driver, const cups_page_header2_t& page)
{
    const unsigned dpi = page.HWResolution[1];
    if (dpi == 0 || dpi != page.HWResolution[0] || dpi > CardJob::kMaxPageSide) {
        return CardJob::kMaxPageSide;
    }
    int width = 0;
    int length = 0;
    ModelCatalog::CardSize(driver, &width, &length);
    const uint64_t longSide = (uint64_t{static_cast<unsigned>(std::max(width, length))} * dpi + 2539) / 2540;
    return static_cast<uint32_t>(std::min<uint64_t>(longSide, CardJob::kMaxPageSide));
}

// Ends what the job holds in the process.
void Release(RunningJob& running)
{
    running.card.reset();
    running.kept.reset();
    running.channel.reset();
    CupsReport::SetSink(nullptr);
    running.reporter.reset();
}

// A device that failed the job (a network printer that could not be reached,
// or dropped the connection) says why in the job's message, and the printer
// shows offline until a job reaches it again.
void ReportDeviceProblem(pappl_job_t* job, const ReplyDevice& device)
{
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const std::string problem = device.Problem();
    if (problem.empty()) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
        return;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", problem.c_str());
    papplJobSetMessage(job, "%s", problem.c_str());
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
}

// Tells the application's own device about the job; false when the device
// cannot take it.
bool StartDeviceJob(pappl_job_t* job, pappl_device_t* device, const RunningJob& running)
{
    ReplyDevice* own = ReplyDevice::Of(device);
    if (own == nullptr) {
        return true;
    }
    ReplyDevice::Job start;
    start.printerName = papplPrinterGetName(papplJobGetPrinter(job));
    start.id = papplJobGetID(job);
    start.modelNumber = running.driver->traits->number;
    start.replies = running.settings.Bidirection();
    start.cancelled = [job] { return papplJobIsCanceled(job) || StopFlag::Stopping(); };
    const bool started = own->StartJob(start);
    if (!started) {
        ReportDeviceProblem(job, *own);
    }
    return started;
}

}  // namespace

int RasterDriver::CardJobsRunning()
{
    return g_runningCardJobs.load();
}

void RasterDriver::Install(pappl_pr_driver_data_t* data)
{
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
}

bool RasterDriver::RgbHeader(const cups_page_header2_t& in, cups_page_header2_t* out)
{
    const bool rgb = in.cupsBitsPerPixel == 24 && in.cupsBitsPerColor == 8 &&
                     (in.cupsColorSpace == CUPS_CSPACE_SRGB || in.cupsColorSpace == CUPS_CSPACE_RGB);
    const bool gray8 = in.cupsBitsPerPixel == 8 && in.cupsBitsPerColor == 8 &&
                       (in.cupsColorSpace == CUPS_CSPACE_SW || in.cupsColorSpace == CUPS_CSPACE_W ||
                        in.cupsColorSpace == CUPS_CSPACE_K);
    const bool black1 = in.cupsBitsPerPixel == 1 && in.cupsColorSpace == CUPS_CSPACE_K;
    const uint64_t lineBytes = (uint64_t{in.cupsWidth} * in.cupsBitsPerPixel + 7) / 8;
    if (!(rgb || gray8 || black1) || in.cupsColorOrder != CUPS_ORDER_CHUNKED || in.cupsBytesPerLine != lineBytes) {
        return false;
    }
    *out = in;
    out->cupsColorSpace = CUPS_CSPACE_SRGB;
    out->cupsBitsPerColor = 8;
    out->cupsBitsPerPixel = 24;
    out->cupsNumColors = 3;
    out->cupsBytesPerLine = in.cupsWidth * 3;
    return true;
}

void RasterDriver::RgbLine(const cups_page_header2_t& in, const unsigned char* line, unsigned char* rgb)
{
    const unsigned width = in.cupsWidth;
    if (in.cupsBitsPerPixel == 24) {
        memcpy(rgb, line, static_cast<size_t>(width) * 3);
        return;
    }
    for (unsigned x = 0; x < width; ++x) {
        unsigned char value;
        if (in.cupsBitsPerPixel == 1) {
            value = (line[x / 8] & (0x80 >> (x % 8))) != 0 ? 0 : 255;
        } else {
            value = in.cupsColorSpace == CUPS_CSPACE_K ? static_cast<unsigned char>(255 - line[x]) : line[x];
        }
        rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = value;
    }
}

bool RasterDriver::StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const ModelDriver* driver = ModelCatalog::Find(papplPrinterGetDriverName(printer));
    if (driver == nullptr) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\"", papplPrinterGetDriverName(printer));
        return false;
    }
    JobOrder::JobStarting(printer);
    auto running = std::make_unique<RunningJob>();
    running->turn.Take(job);
    running->counted.Start();
    running->driver = driver;
    if (StopFlag::Stopping()) {
        StopFlag::Park();
    }
    StartLog(*running, job);
    const JobScope scope(*running);
    running->reporter = std::make_unique<StateReporter>(job, printer);
    StateReporter* reporter = running->reporter.get();
    CupsReport::SetSink([reporter](const std::string& line) { reporter->Line(line); });
    if (!MarkJobOptions(*running, job, options, *driver)) {
        // PAPPL ends a job that did not start without calling EndJob.
        Release(*running);
        return false;
    }
    if (!StartDeviceJob(job, device, *running)) {
        Release(*running);
        return false;
    }
    running->channel = std::make_unique<DeviceChannel>(job, device);
    running->card = std::make_unique<CardJob>(running->settings, *running->channel);
    running->copies = options->copies > 1 ? options->copies : 1;
    if (running->copies > 1) {
        running->kept = std::make_unique<KeptPages>();
    }
    papplJobSetData(job, running.release());
    return true;
}

bool RasterDriver::StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned)
{
    RunningJob* running = Running(job);
    if (running == nullptr || !running->card) {
        return false;
    }
    const JobScope scope(*running);
    running->pageHeader = options->header;
    // A streamed page whose depth PAPPL did not pass on would be read as
    // lines of another depth.
    cups_page_header2_t sent;
    const bool depthDiffers =
        StreamedRaster::TakeHeader(&sent) && sent.cupsBitsPerPixel != running->pageHeader.cupsBitsPerPixel;
    if (depthDiffers || !RgbHeader(running->pageHeader, &running->rgbHeader)) {
        running->documentError = true;
        running->card->FailPage("The page's pixel format cannot be printed");
        return false;
    }
    const unsigned width = running->rgbHeader.cupsWidth;
    const unsigned height = running->rgbHeader.cupsHeight;
    if (width == 0 || height == 0 || width > kMaxSentSide || height > kMaxSentSide) {
        running->documentError = true;
        running->card->FailPage("Unsupported raster page " + std::to_string(running->card->Pages() + 1) +
                                ": page size " + std::to_string(width) + "x" + std::to_string(height) +
                                " pixels is outside 1.." + std::to_string(kMaxSentSide));
        return false;
    }
    running->rgbHeader = running->reducer.Start(running->rgbHeader, CardLongSide(*running->driver, running->rgbHeader));
    if (!running->card->StartPage(running->rgbHeader)) {
        return false;
    }
    // The page buffer is sized from the header: a header that declares an
    // impossible page fails here, before anything is allocated from it.
    if (!running->card->CheckHeader()) {
        running->documentError = true;
        running->card->FailPage(Format("Page %u could not be printed", static_cast<unsigned>(running->card->Pages())));
        return false;
    }
    running->page.assign(static_cast<size_t>(running->rgbHeader.cupsBytesPerLine) * running->rgbHeader.cupsHeight, 255);
    running->rowsReceived = 0;
    running->pageOpen = true;
    return true;
}

bool RasterDriver::WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y,
                             const unsigned char* line)
{
    RunningJob* running = Running(job);
    if (running == nullptr || !running->pageOpen || y >= running->pageHeader.cupsHeight) {
        return running != nullptr && running->pageOpen;
    }
    RgbLine(running->pageHeader, line, running->reducer.LineFor(y, running->page.data()));
    running->reducer.AddLine(y, running->page.data());
    if (y == running->rowsReceived) {
        ++running->rowsReceived;
    }
    return true;
}

bool RasterDriver::EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned)
{
    RunningJob* running = Running(job);
    if (running == nullptr || !running->pageOpen) {
        return false;
    }
    const JobScope scope(*running);
    running->pageOpen = false;
    // A page cut off before its last row is not printed: the card job fails
    // a page with fewer pixels than its header declares.
    const unsigned rows = static_cast<unsigned>(uint64_t{running->rowsReceived} * running->rgbHeader.cupsHeight /
                                                running->pageHeader.cupsHeight);
    const size_t received = static_cast<size_t>(running->rgbHeader.cupsBytesPerLine) * rows;
    running->documentError = running->documentError || running->rowsReceived < running->pageHeader.cupsHeight;
    const bool printed = running->card->PrintPage(running->page.data(), received);
    if (printed && running->kept && !running->kept->Keep(running->rgbHeader, running->page.data(), received)) {
        running->card->FailPage("The pages for the further copies could not be kept");
    }
    const bool ended = running->card->EndPage();
    return printed && ended && !running->card->Stopped();
}

bool RasterDriver::EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device)
{
    if (StopFlag::Stopping()) {
        StopFlag::Park();
    }
    std::unique_ptr<RunningJob> running(Running(job));
    papplJobSetData(job, nullptr);
    if (!running) {
        return false;
    }
    const JobScope scope(*running);
    bool completed = false;
    bool cancelled = false;
    if (running->card) {
        running->card->EndDoc();
        PrintFurtherCopies(*running, job);
        const std::string& reason = running->card->FailureReason();
        if (!reason.empty()) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
            papplJobSetMessage(job, "%s", reason.c_str());
            if (running->documentError) {
                papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
            }
        }
        cancelled = running->channel->Cancelled();
        completed = reason.empty() && !cancelled;
        // The last progress or waiting message would otherwise stay on the ended
        // job; a job the server ended keeps the server's reason.
        const bool endedByServer = (papplJobGetReasons(job) & PAPPL_JREASON_ABORTED_BY_SYSTEM) != 0;
        if (reason.empty() && !(cancelled && endedByServer)) {
            papplJobSetMessage(job, completed ? "The job is printed." : "The job was cancelled.");
        }
    }
    Release(*running);
    // PAPPL keeps a device open while more jobs wait; each job's virtual
    // printer output, and each job's network connection, is its own.
    if (ReplyDevice* own = ReplyDevice::Of(device)) {
        own->Finish();
        ReportDeviceProblem(job, *own);
    }
    // Last, as close as can be to PAPPL's pick of the next job.
    JobOrder::JobEnding(papplJobGetPrinter(job), job);
    return completed || cancelled;
}
