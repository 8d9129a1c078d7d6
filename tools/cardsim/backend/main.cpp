// cardsim: a CUPS backend that plays a card printer.
//
//   cardsim                                          lists the device for lpinfo -v
//   cardsim job-id user title copies options [file]  prints one job
//
// The device URI (DEVICE_URI) is cardsim:/[MODEL][?out=DIR&fault=FAULTS&status=SCRIPT].
// The job's command stream comes from the file or standard input; the printer's
// replies go to the filter over the CUPS back channel. Each job leaves its
// stream, card previews, summary and report in DIR/job-ID/. The job options
// cardsim-fault and cardsim-status override the URI's fault list and status
// script for one job.

#include "DeviceUri.h"

#include "cardsim/Decoder.h"
#include "cardsim/LivePrinter.h"

#include "Harness.h"
#include "OutputFolder.h"
#include "ReportWriter.h"

#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/sidechannel.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef CARDSIM_SPOOL_DIR
#define CARDSIM_SPOOL_DIR "/var/spool/cardsim"
#endif

using namespace cardsim;

namespace {

const int kBackChannelFd = 3;
const double kReplyWriteTimeout = 1.0;

std::atomic<bool> g_canceled{false};

void onTerminate(int)
{
    g_canceled = true;
}

// No SA_RESTART: a cancel must wake the printer from its wait for data.
void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void listDevice()
{
    std::printf("direct cardsim:/ \"Corvale Virtual Card Printer\" \"Virtual card printer (previews in %s)\"\n",
                CARDSIM_SPOOL_DIR);
}

std::string jobOption(const char* options, const char* name)
{
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options, 0, &parsed);
    const char* value = cupsGetOption(name, count, parsed);
    std::string result = value != nullptr ? value : "";
    cupsFreeOptions(count, parsed);
    return result;
}

bool hasBackChannel()
{
    return ::fcntl(kBackChannelFd, F_GETFL) != -1;
}

// The printer's model and whether the job awaits replies: the URI's model
// wins; the PPD (with the job's options marked) gives the rest.
bool jobSetup(const DeviceUri& uri, const char* options, Model& model, bool& bidi)
{
    bidi = false;
    const char* ppd = std::getenv("PPD");
    std::string error;
    bool haveModel = false;
    if (ppd != nullptr && *ppd != '\0') {
        if (Harness::readPpd(ppd, options, model, bidi, error))
            haveModel = true;
        else
            std::fprintf(stderr, "DEBUG: %s\n", error.c_str());
    }
    if (!uri.model.empty())
        return modelFromName(uri.model, model);
    if (!haveModel)
        std::fputs("ERROR: The device URI names no model (cardsim:/MODEL) and the queue has no PPD\n", stderr);
    return haveModel;
}

void announce(const LivePrinter& printer, std::size_t index, int& cards)
{
    const Command& cmd = printer.result().commands[index];
    if (cmd.kind == CommandKind::Feed)
        std::fprintf(stderr, "INFO: Printing card %d\n", ++cards);
    const std::vector<SentReply>& replies = printer.replies();
    if (!replies.empty() && replies.back().command == index && replies.back().kind == "withheld")
        std::fprintf(stderr, "INFO: The card printer does not answer command %zu\n", index + 1);
}

int printJob(int argc, char** argv)
{
    const char* uriText = std::getenv("DEVICE_URI");
    DeviceUri uri;
    std::string error;
    if (!DeviceUri::parse(uriText != nullptr ? uriText : argv[0], uri, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return CUPS_BACKEND_STOP;
    }
    const char* options = argv[5];
    Model model;
    LiveOptions live;
    if (!jobSetup(uri, options, model, live.replies))
        return CUPS_BACKEND_STOP;
    const std::string faults = jobOption(options, "cardsim-fault");
    const std::string status = jobOption(options, "cardsim-status");
    if (!live.faults.parse(faults.empty() ? uri.faults : faults, error) ||
        !live.status.parse(status.empty() ? uri.status : status, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return CUPS_BACKEND_FAILED;
    }

    int input = STDIN_FILENO;
    if (argc == 7 && (input = ::open(argv[6], O_RDONLY)) < 0) {
        std::fprintf(stderr, "ERROR: Unable to open print file %s: %s\n", argv[6], std::strerror(errno));
        return CUPS_BACKEND_FAILED;
    }
    const std::string dir = (uri.outDir.empty() ? std::string(CARDSIM_SPOOL_DIR) : uri.outDir) + "/job-" + argv[1];
    OutputFolder folder(dir);
    if (!folder.create()) {
        std::fprintf(stderr, "ERROR: Unable to create the job folder %s: %s\n", dir.c_str(), std::strerror(errno));
        return CUPS_BACKEND_FAILED;
    }

    std::fputs("STATE: -offline-report\n", stderr);
    std::fprintf(stderr, "INFO: Virtual %s printer ready, %s\n", modelName(model),
                 live.replies ? "answering on the back channel" : "no replies (Bidi off)");
    live.writeReply = [](const std::uint8_t* bytes, std::size_t length) {
        return cupsBackChannelWrite(reinterpret_cast<const char*>(bytes), length, kReplyWriteTimeout) ==
               static_cast<ssize_t>(length);
    };
    live.cancel = &g_canceled;
    int cards = 0;
    const LivePrinter* self = nullptr;
    live.onCommand = [&self, &cards](std::size_t index) { announce(*self, index, cards); };
    LivePrinter printer(model, live);
    self = &printer;
    printer.run(input, hasBackChannel() ? kBackChannelFd : -1);

    ReportWriter report(model);
    report.setReplies(&printer.replies());
    if (!folder.writeAll(model, printer.result(), &printer.stream(), report, uri.previews))
        std::fprintf(stderr, "WARNING: Could not write every file into %s\n", dir.c_str());

    if (printer.canceled()) {
        std::fputs("INFO: Job canceled\n", stderr);
        return CUPS_BACKEND_OK;
    }
    if (printer.stoppedReading()) {
        std::fputs("STATE: +offline-report\n", stderr);
        std::fputs("ERROR: The card printer stopped answering\n", stderr);
        return CUPS_BACKEND_FAILED;
    }
    if (!printer.result().ok) {
        const Violation& v = printer.result().violations.front();
        std::fprintf(stderr, "ERROR: The card printer rejected the job at byte %zu: %s\n", v.offset, v.message.c_str());
        return CUPS_BACKEND_FAILED;
    }
    std::fprintf(stderr, "INFO: %zu card(s) printed, previews in %s\n", printer.result().cards.size(), dir.c_str());
    return CUPS_BACKEND_OK;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        listDevice();
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    // Previews are for the user to open: no private files from the spooler's mask.
    ::umask(022);
    installSignalHandlers();
    return printJob(argc, argv);
}
