/*
 * Prints PAPPL raster jobs as card pages through five callbacks: StartJob, StartPage, WriteLine,
 * EndPage and EndJob. StartJob builds a RunningJob and hangs it on the PAPPL job, where the later
 * callbacks find it. Lines are widened to RGB and gathered in a page buffer, reduced if the page
 * is too large, and EndPage prints the whole buffer at once. The cancel flag, the report sink and
 * the logger are shared by the process, so a job holds a global lock from StartJob until its
 * RunningJob is destroyed.
 */
#include "RasterDriver.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CardJob.h"
#include "CardsimDevice.h"
#include "DeviceChannel.h"
#include "Job/JobInfo.h"
#include "Job/ModelTraits.h"
#include "Job/PpdOptions.h"
#include "JobOptions.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"
#include "ModelCatalog.h"
#include "PageReducer.h"
#include "StateReporter.h"
#include "VendorOption.h"
#include "common.h"

namespace {

const char* const kLogPath = "/tmp/cvcp_log/";
const char* const kLogName = "app";

// The turn of the one card job that runs at a time.
std::mutex g_cardJobTurn;

// Everything one job holds from its start to its end.
struct RunningJob {
    // Left unlocked here so that StartJob chooses when to wait. As the first member it is
    // destroyed last, so the next job gets its turn after the other members are gone.
    std::unique_lock<std::mutex> turn{g_cardJobTurn, std::defer_lock};
    std::unique_ptr<StateReporter> reporter;
    std::unique_ptr<PpdOptions> ppd;
    JobInfo settings;
    std::unique_ptr<DeviceChannel> channel;
    std::unique_ptr<CardJob> card;
    cups_page_header2_t pageHeader{};  // as PAPPL describes the page
    cups_page_header2_t rgbHeader{};   // as the pipeline is given it
    PageReducer reducer;               // brings larger pages within the card job's limit
    std::vector<unsigned char> page;
    // True from a successful StartPage until EndPage. WriteLine and EndPage return false without
    // it.
    bool pageOpen = false;
};

RunningJob* Running(pappl_job_t* job)
{
    // Null before StartJob has handed its state over and after EndJob has taken it back, so
    // callers test for it.
    return static_cast<RunningJob*>(papplJobGetData(job));
}

void CheckCancelled(pappl_job_t* job)
{
    // Cancelling is noticed where this is called: at the start and end of a page and at the end of
    // the job. It can set the flag but not clear it; StartJob does that.
    if (papplJobIsCanceled(job)) {
        CancelFlag::Set();
    }
}

std::map<std::string, std::string> VendorValues(int count, const cups_option_t* options)
{
    std::map<std::string, std::string> values;
    for (int i = 0; i < count; ++i) {
        // When a name is given twice, the later value replaces the earlier one.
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
        // IPP_TAG_ZERO matches an attribute of any type, so integer and keyword defaults are both
        // found. They are then turned into text, 5 into "5", the form in which submitted values
        // arrive too.
        ipp_attribute_t* attr = ippFindAttribute(attrs, name.c_str(), IPP_TAG_ZERO);
        if (attr != nullptr) {
            char value[256];
            ippAttributeString(attr, value, sizeof value);
            values[option.Name()] = value;
        }
    }
    // The attributes are this function's own copy and must be freed here.
    ippDelete(attrs);
    return values;
}

void StartLog(int jobId)
{
    Logger& logger = Logger::getInstance();
    logger.setLoggerPath(Logger::MAIN_LOGGER_ID, kLogPath);
    logger.setLoggerName(Logger::MAIN_LOGGER_ID, kLogName);
    logger.openJobLog(std::to_string(jobId));
    logger.start();
}

// Carries the job's options into the model's PPD and reads the card settings from it. On false the
// job's message is set, and the caller must still call Release, because the log and the sink are
// already running.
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
    // Any value other than the two two-sided ones counts as one-sided.
    jobOptions.SetSides(options->sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE    ? "two-sided-long-edge"
                        : options->sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE ? "two-sided-short-edge"
                                                                             : "one-sided");
    jobOptions.SetMonochrome(options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ||
                             options->print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL);
    jobOptions.SetResolution(options->printer_resolution[0], options->printer_resolution[1]);
    jobOptions.SetVendorValues(vendorOptions, VendorValues(options->num_vendor, options->vendor),
                               PrinterDefaults(papplJobGetPrinter(job), vendorOptions));
    // A value that fits no choice costs a warning, not the job.
    for (const std::string& ignored : jobOptions.Ignored()) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Ignoring %s: no such choice", ignored.c_str());
    }
    // The choices must be marked before Initialize, which is given the same PPD.
    running.ppd->Mark(jobOptions.Count(), jobOptions.Options());
    running.settings.Initialize(running.ppd->Get(), std::to_string(papplJobGetID(job)).c_str());
    return true;
}

// Ends what the job holds in the process; its turn ends with it.
void Release(RunningJob& running)
{
    // The card was built on the channel, so it goes first. The sink holds a bare pointer to the
    // reporter and is removed before the reporter is destroyed. The turn stays locked until the
    // RunningJob itself goes.
    running.card.reset();
    running.channel.reset();
    CupsReport::SetSink(nullptr);
    running.reporter.reset();
    Logger::getInstance().stop();
}

}  // namespace

void RasterDriver::Install(pappl_pr_driver_data_t* data)
{
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
}

// Accepts 24-bit RGB, 8-bit grey or black, and 1-bit black, the formats RgbLine can widen. On
// false `out` is untouched. A 1-bit line of 1016 pixels, 127 bytes, is described as 3048 bytes of
// RGB.
bool RasterDriver::RgbHeader(const cups_page_header2_t& in, cups_page_header2_t* out)
{
    const bool rgb = in.cupsBitsPerPixel == 24 && in.cupsBitsPerColor == 8 &&
                     (in.cupsColorSpace == CUPS_CSPACE_SRGB || in.cupsColorSpace == CUPS_CSPACE_RGB);
    const bool gray8 = in.cupsBitsPerPixel == 8 && in.cupsBitsPerColor == 8 &&
                       (in.cupsColorSpace == CUPS_CSPACE_SW || in.cupsColorSpace == CUPS_CSPACE_W ||
                        in.cupsColorSpace == CUPS_CSPACE_K);
    const bool black1 = in.cupsBitsPerPixel == 1 && in.cupsColorSpace == CUPS_CSPACE_K;
    // RgbLine expects a pixel's bytes side by side, which the other colour orders do not give.
    if (!(rgb || gray8 || black1) || in.cupsColorOrder != CUPS_ORDER_CHUNKED) {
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

// Needs a header that RgbHeader has accepted and room for width * 3 bytes in `rgb`.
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
            // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is in byte 1
            // under the mask 0x20.
            value = (line[x / 8] & (0x80 >> (x % 8))) != 0 ? 0 : 255;
        } else {
            // In the black colour space a value is an amount of ink, so 200 becomes the light
            // value 55; the white spaces already hold light.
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
    auto running = std::make_unique<RunningJob>();
    // Waits for the running job to end. The shared flag, report and log are reset after this,
    // since doing it earlier would disturb that job.
    running->turn.lock();
    CancelFlag::Clear();
    CupsReport::Reset();
    StartLog(papplJobGetID(job));
    running->reporter = std::make_unique<StateReporter>(job, printer);
    StateReporter* reporter = running->reporter.get();
    CupsReport::SetSink([reporter](const std::string& line) { reporter->Line(line); });
    if (!MarkJobOptions(*running, job, options, *driver)) {
        // PAPPL ends a job that did not start without calling EndJob.
        Release(*running);
        return false;
    }
    // Comes after MarkJobOptions, because Bidirection is read from the settings filled there.
    if (CardsimDevice* sim = CardsimDevice::Of(device)) {
        sim->StartJob(papplJobGetID(job), driver->traits->number, running->settings.Bidirection());
    }
    running->channel = std::make_unique<DeviceChannel>(job, device);
    running->card = std::make_unique<CardJob>(running->settings, *running->channel);
    // From here the PAPPL job carries the bare pointer, and EndJob takes ownership back.
    papplJobSetData(job, running.release());
    return true;
}

bool RasterDriver::StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned)
{
    RunningJob* running = Running(job);
    if (running == nullptr || !running->card) {
        return false;
    }
    CheckCancelled(job);
    // PAPPL's own header is kept because WriteLine decodes the incoming lines by it; the RGB
    // header describes the result.
    running->pageHeader = options->header;
    if (!RgbHeader(running->pageHeader, &running->rgbHeader)) {
        running->card->FailPage("The page's pixel format cannot be printed");
        return false;
    }
    running->rgbHeader = running->reducer.Start(running->rgbHeader, CardJob::kMaxPageSide);
    if (!running->card->StartPage(running->rgbHeader)) {
        return false;
    }
    // Sized by the reduced header: 1016 x 648 pixels take 3048 * 648 = 1,975,104 bytes. Filled
    // with 255, white, so rows that receive no line stay blank.
    running->page.assign(static_cast<size_t>(running->rgbHeader.cupsBytesPerLine) * running->rgbHeader.cupsHeight,
                         255);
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
    // The reducer says where the widened line goes, and AddLine must follow once the line has been
    // written there.
    RgbLine(running->pageHeader, line, running->reducer.LineFor(y, running->page.data()));
    running->reducer.AddLine(y, running->page.data());
    return true;
}

bool RasterDriver::EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned)
{
    RunningJob* running = Running(job);
    if (running == nullptr || !running->pageOpen) {
        return false;
    }
    running->pageOpen = false;
    CheckCancelled(job);
    // EndPage has a statement of its own so that the card's page is closed even when printing it
    // failed.
    const bool printed = running->card->PrintPage(running->page.data(), running->page.size());
    const bool ended = running->card->EndPage();
    return printed && ended && !running->card->Stopped();
}

bool RasterDriver::EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device)
{
    // Takes ownership back, so each way out of this function frees the job's state and gives up
    // the turn.
    std::unique_ptr<RunningJob> running(Running(job));
    papplJobSetData(job, nullptr);
    if (!running) {
        return false;
    }
    bool completed = false;
    if (running->card) {
        CheckCancelled(job);
        running->card->EndDoc();
        // Read after EndDoc so that a failure recorded there counts too. This refers into the
        // card, which Release destroys, so the result is worked out before that call.
        const std::string& reason = running->card->FailureReason();
        if (!reason.empty()) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
            papplJobSetMessage(job, "%s", reason.c_str());
        }
        completed = reason.empty() && !CancelFlag::IsSet();
    }
    Release(*running);
    // PAPPL keeps a device open while more jobs wait; each job's virtual
    // printer output is its own.
    if (CardsimDevice* sim = CardsimDevice::Of(device)) {
        sim->Finish();
    }
    // A cancelled job also returns true. The flag is still this job's own, because the turn is
    // held until `running` is destroyed on return.
    return completed || CancelFlag::IsSet();
}
