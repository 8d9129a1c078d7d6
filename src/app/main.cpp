// corvale-printer-app: the Corvale card printers as IPP Everywhere printers.
//
//   corvale-printer-app server [-o server-port=N] [-o listen-hostname=HOST|*]
//                              [-o state-file=FILE] [-o spool-directory=DIR]
//                              [-o log-file=FILE] [-o log-level=LEVEL]
//                              [-o auth-service=PAM-SERVICE] [-o admin-group=GROUP]
//                              [-o job-private-values=default|none]
//                              [-o document-timeout=SECONDS] [-o job-document-timeout=SECONDS]
//                              [-o max-jobs-per-user=N]  (JobLimits.h)
//   corvale-printer-app add -d NAME -v DEVICE-URI -m DRIVER
//   corvale-printer-app submit [--wait] -d NAME FILE  (--wait: until the job ends;
//                                                    exit 1 unless it completed)
//   corvale-printer-app sample-card [-m DRIVER] > FILE  a sample card as PWG raster
//   corvale-printer-app drivers [-o device-id=ID]
//   corvale-printer-app devices | status | shutdown
//
// The server starts itself again as "corvale-printer-app render-document ..."
// to render a PDF in a child process (RenderCommand.h); not for people.
//
// "-o socket=PATH", given to the server and its sub-commands, is the local
// socket of that instance (LocalSocket.h); "-o state-file=FILE" its state.
//
// The other sub-commands talk to the running server. Drivers: one per model
// ("corvale_velto", ...). Devices: usb://, socket://HOST[:PORT] and the
// virtual printer cardsim:/MODEL. Environment: CORVALE_PPD_DIR (the models'
// PPDs), CORVALE_PREVIEW_DIR (the virtual printer's job folders).

#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "access/AccessPolicy.h"
#include "driver/AppIcon.h"
#include "devices/CardsimDevice.h"
#include "jobs/CompletedJobs.h"
#include "devices/SocketDevice.h"
#include "jobs/DocumentFilter.h"
#include "jobs/JobLimits.h"
#include "jobs/JobOrder.h"
#include "access/JobPrivacy.h"
#include "base/LocalSocket.h"
#include "state/PrinterNames.h"
#include "Job/ModelTraits.h"
#include "driver/ModelCatalog.h"
#include "driver/PrinterStatus.h"
#include "jobs/RasterDriver.h"
#include "documents/RenderCommand.h"
#include "state/RestoredJobs.h"
#include "driver/SampleCard.h"
#include "base/StopFlag.h"
#include "server/ServerStop.h"
#include "server/ServiceDiscovery.h"
#include "state/StateCheck.h"
#include "state/StateFile.h"
#include "base/StateSaving.h"
#include "pappl/Guard.h"
#include "server/StatusCommand.h"
#include "server/SubmitWait.h"
#include "web/PrinterPages.h"

namespace {

const char* const kVersion = "1.0.0";
const char* const kAppName = "Corvale Printer Application";
const int kDefaultPort = 8000;

struct ServerSettings {
    std::string stateFile;
};

ServerSettings g_settings;

// Stops the program before it serves anything: the PAPPL library it runs with
// is not the one it was built for (PapplGuard).
[[noreturn]] void RefuseToStart(const std::vector<std::string>& problems)
{
    fputs(PapplGuard::Refusal(problems).c_str(), stderr);
    exit(1);
}

// One PAPPL driver entry per model; PAPPL keeps pointers into it.
const std::vector<pappl_pr_driver_t>& PrinterDrivers()
{
    static const std::vector<pappl_pr_driver_t> drivers = [] {
        std::vector<pappl_pr_driver_t> list;
        for (const ModelDriver& driver : ModelCatalog::Drivers()) {
            list.push_back({driver.name.c_str(), driver.description.c_str(), nullptr, nullptr});
        }
        return list;
    }();
    return drivers;
}

const char* Option(const char* name, int count, cups_option_t* options, const char* fallback)
{
    const char* value = cupsGetOption(name, count, options);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string DefaultStateFile()
{
    if (getuid() == 0) {
        return "/var/lib/corvale-printer-app.state";
    }
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.corvale-printer-app.state";
}

pappl_loglevel_t LogLevel(const std::string& name)
{
    if (name == "debug") {
        return PAPPL_LOGLEVEL_DEBUG;
    }
    if (name == "warn") {
        return PAPPL_LOGLEVEL_WARN;
    }
    if (name == "error") {
        return PAPPL_LOGLEVEL_ERROR;
    }
    return PAPPL_LOGLEVEL_INFO;
}

// Called for every printer being added (and re-created from the saved
// state): a device URI the printer could never print on refuses the printer.
bool DescribeDriver(pappl_system_t* system, const char* driverName, const char* deviceUri, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void*)
{
    const ModelDriver* driver = ModelCatalog::Find(driverName);
    if (driver == nullptr) {
        PrinterNames::NoteRefusal(std::string("There is no driver '") + (driverName ? driverName : "") + "'.");
        return false;
    }
    std::string problem;
    if (!CardsimDevice::CheckUri(deviceUri, &problem)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refusing the device %s: %s", deviceUri, problem.c_str());
        PrinterNames::NoteRefusal(std::string("The device ") + deviceUri + " cannot be used: " + problem + ".");
        return false;
    }
    if (!ModelCatalog::Describe(*driver, data, attrs)) {
        fprintf(stderr, "corvale-printer-app: cannot read %s\n", ModelCatalog::PpdPath(*driver).c_str());
        return false;
    }
    RasterDriver::Install(data);
    data->format = DocumentFilter::kPrinterFormat;
    PrinterStatus::Install(data);
    data->testpage_cb = SampleCard::TestPage;
    return true;
}

// A device that names a model in its IEEE 1284 ID gets that model's driver.
const char* AutoAdd(const char*, const char*, const char* deviceId, void*)
{
    if (deviceId == nullptr) {
        return nullptr;
    }
    const std::string id = deviceId;
    for (const ModelDriver& driver : ModelCatalog::Drivers()) {
        if (id.find(std::string("MDL:") + driver.traits->name + ";") != std::string::npos) {
            return driver.name.c_str();
        }
    }
    return nullptr;
}

// sample-card: writes the sample card of a model (Velto when none is named)
// to standard output.
int WriteSampleCard(const char*, int count, cups_option_t* options, int fileCount, char**, void*)
{
    const char* name = cupsGetOption("smi55357-driver", count, options);
    const ModelDriver* driver = ModelCatalog::Find(name != nullptr ? name : "corvale_velto");
    if (driver == nullptr || fileCount != 0 || isatty(STDOUT_FILENO)) {
        fputs("Usage: corvale-printer-app sample-card [-m DRIVER] > FILE\n", stderr);
        return 1;
    }
    if (!SampleCard::Write("/dev/stdout", *driver, 1, "one-sided", SampleCard::ToneFor(*driver))) {
        fputs("corvale-printer-app: cannot write the sample card\n", stderr);
        return 1;
    }
    return 0;
}

// A new job whose document cannot be printed is told so at once; PAPPL
// aborts it when its turn comes.
void NoteEvent(pappl_system_t* system, pappl_printer_t*, pappl_job_t* job, pappl_event_t event, void*)
{
    if (event == PAPPL_EVENT_JOB_CREATED && job != nullptr) {
        DocumentFilter::NoteFormat(system, job);
    }
}

// The application's name and icon in the web interface's header and tab;
// PAPPL only adds its own where none is there.
void AddLook(pappl_system_t* system)
{
    papplSystemAddResourceData(system, "/navicon.png", "image/png", AppIcon::kPng, AppIcon::kPngSize);
    papplSystemAddResourceData(system, "/favicon.png", "image/png", AppIcon::kPng, AppIcon::kPngSize);
    papplSystemAddLink(system, kAppName, "/", PAPPL_LOPTIONS_NAVIGATION);
    papplSystemSetFooterHTML(system, "Corvale card printers");
}

// Called by PAPPL's main loop after every change, while client and job
// threads run (see StateFile.h for why PAPPL's own save is not used), and by
// the stop watcher; one at a time. Once the server is stopping, its last state
// (the interrupted job still queued) has been saved and stays as it is.
bool SaveState(pappl_system_t* system, void*)
{
    static std::mutex saving;
    std::lock_guard<std::mutex> hold(saving);
    if (StopFlag::Stopping()) {
        return true;
    }
    return StateFile(g_settings.stateFile).Save(system);
}

pappl_system_t* CreateSystem(int count, cups_option_t* options, void*)
{
    const int port = atoi(Option("server-port", count, options, std::to_string(kDefaultPort).c_str()));
    const char* spool = Option("spool-directory", count, options, nullptr);
    const char* logFile = Option("log-file", count, options, "-");
    const pappl_loglevel_t level = LogLevel(Option("log-level", count, options, "info"));
    g_settings.stateFile = Option("state-file", count, options, DefaultStateFile().c_str());
    // Jobs' names and owners: shown to their owners and administrators only
    // ("default"), or to everyone ("none").
    const char* privateValues = Option("job-private-values", count, options, "default");
    if (!JobPrivacy::Configure(privateValues)) {
        fprintf(stderr, "corvale-printer-app: job-private-values must be 'default' or 'none', not '%s'.\n",
                privateValues);
        return nullptr;
    }

    pappl_system_t* system =
        papplSystemCreate(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG, kAppName,
                          port, "_print,_universal", spool, logFile, level, nullptr, false);
    if (system == nullptr) {
        return nullptr;
    }
    // Before any listener opens. PAPPL sets the Server header only when the
    // system starts running; until then the library's own text tells its release.
    const char* header = papplSystemGetServerHeader(system);
    const std::string versionProblem =
        PapplGuard::VersionProblem(header != nullptr ? header : PapplGuard::BuiltInServerHeader().c_str());
    if (!versionProblem.empty()) {
        papplSystemDelete(system);
        RefuseToStart({versionProblem});
    }
    // Local clients only, unless the administrator opens the server ("*": every address).
    const std::string listen = Option("listen-hostname", count, options, "localhost");
    papplSystemAddListeners(system, listen == "*" ? nullptr : listen.c_str());
    AccessPolicy::Configure(system, Option("auth-service", count, options, "corvale-printer-app"),
                            Option("admin-group", count, options, "lpadmin"));
    AddLook(system);
    DocumentFilter::Register(system);
    papplSystemSetEventCallback(system, NoteEvent, nullptr);
    // The saved printers are re-created through their drivers: the drivers
    // must be known before the state is loaded, or every printer is dropped.
    papplSystemSetPrinterDrivers(system, static_cast<int>(PrinterDrivers().size()),
                                 const_cast<pappl_pr_driver_t*>(PrinterDrivers().data()), AutoAdd,
                                 PrinterPages::Register, DescribeDriver, nullptr);
    StateCheck::Load(system, g_settings.stateFile);
    CompletedJobs::CleanNow(system);
    ServiceDiscovery::TurnOffWithoutDaemon(system);
    RestoredJobs::ReportUnresumable(system);
    RestoredJobs::StartWhenRunning(system);
    papplSystemSetSaveCallback(system, SaveState, nullptr);
    StateSaving::SetSaver([system] { return SaveState(system, nullptr); });
    ServerStop::Watch(system, [system] { SaveState(system, nullptr); });
    JobOrder::Watch(system);
    JobLimits::Start(system, JobLimits::FromOptions(count, options));
    return system;
}

// drivers [-o device-id=ID]: the drivers (for a device ID, the one it gets),
// listed here because PAPPL would start a whole system with its state and
// listeners for it.
int ListDrivers(int argc, char* argv[])
{
    const char* deviceId = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc && std::string(argv[i + 1]).rfind("device-id=", 0) == 0) {
            deviceId = argv[++i] + strlen("device-id=");
        } else {
            fputs("Usage: corvale-printer-app drivers [-o device-id=ID]\n", stderr);
            return 1;
        }
    }
    const char* wanted = deviceId != nullptr ? AutoAdd(nullptr, nullptr, deviceId, nullptr) : nullptr;
    for (const ModelDriver& driver : ModelCatalog::Drivers()) {
        if (deviceId == nullptr || (wanted != nullptr && driver.name == wanted)) {
            printf("%s \"%s\" \"\"\n", driver.name.c_str(), driver.description.c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The server's render child: nothing else of the application runs in it.
    if (argc >= 2 && strcmp(argv[1], RenderCommand::kName) == 0) {
        return RenderCommand::Run(argc, argv);
    }
    const std::vector<std::string> symbolProblems = PapplGuard::SymbolProblems();
    if (!symbolProblems.empty()) {
        RefuseToStart(symbolProblems);
    }
    LocalSocket::TakeOption(&argc, argv);
    if (argc >= 2 && strcmp(argv[1], "drivers") == 0) {
        return ListDrivers(argc, argv);
    }
    if (argc == 2 && strcmp(argv[1], "status") == 0) {
        const char* slash = strrchr(argv[0], '/');
        return StatusCommand::Run(slash != nullptr ? slash + 1 : argv[0]);
    }
    // The client sub-commands list devices too: the scheme is known in every process.
    SocketDevice::Register();
    CardsimDevice::Register();
    std::vector<pappl_pr_driver_t> drivers = PrinterDrivers();
    if (SubmitWait::TakeFlag(&argc, argv)) {
        const char* slash = strrchr(argv[0], '/');
        return SubmitWait::Run(
            [&] {
                return papplMainloop(argc, argv, kVersion, nullptr, static_cast<int>(drivers.size()), drivers.data(),
                                     AutoAdd, DescribeDriver, "sample-card", WriteSampleCard, CreateSystem, nullptr,
                                     nullptr);
            },
            slash != nullptr ? slash + 1 : argv[0]);
    }
    return papplMainloop(argc, argv, kVersion, nullptr, static_cast<int>(drivers.size()), drivers.data(), AutoAdd,
                         DescribeDriver, "sample-card", WriteSampleCard, CreateSystem, nullptr, nullptr);
}
