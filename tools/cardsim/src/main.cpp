// cardsim: the virtual card printer.
//
//   cardsim check --model MODEL [--json] FILE|-
//   cardsim preview --model MODEL [--previews WHICH] --out DIR FILE|-
//   cardsim live --model MODEL [--replies] [--reply-fd N] [--status SCRIPT] [--fault FAULTS] [--out DIR]
//                [--previews WHICH]
//   cardsim run --ppd PPD [--options "k=v ..."] [--status SCRIPT] [--fault FAULTS] [--filter PATH]
//               [--timeout SECONDS] [--previews WHICH] --out DIR RASTER
//   cardsim serve --model MODEL [--port N] [--listen ADDR] [--no-replies] [--status SCRIPT] [--fault FAULTS]
//                 [--previews WHICH] --out DIR
//
// WHICH is cards (the default: one picture of each card side), panels (those and
// one picture of every panel) or none.
//
// check exits 0 for a conforming stream and 2 otherwise; run exits with the filter's status, or 2 when the
// filter succeeded with a stream that does not conform.

#include "cardsim/Decoder.h"
#include "cardsim/LivePrinter.h"
#include "cardsim/Previews.h"

#include "Harness.h"
#include "NetworkPrinter.h"
#include "OutputFolder.h"
#include "ReportWriter.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace cardsim;

namespace {

// Status 1 covers bad arguments as well as input that can't be read and output that can't be
// written, so a script can tell these apart from 2, where a stream was decoded and found at fault.
const int kUsage = 1;
const int kNonConforming = 2;

// Options are keyed without their dashes. get gives an empty string for an absent option, so
// callers ask has first wherever "not given" must differ from "given but empty".
struct Args {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    bool has(const std::string& k) const { return values.count(k) != 0; }
    std::string get(const std::string& k) const { return has(k) ? values.at(k) : std::string(); }
};

// Sorts the words after the command into options and positionals. A key that isn't in flags takes
// the next word as its value, whatever that word looks like, so a new option without a value has
// to be added to the list in main or it will swallow what follows. An option given twice keeps its
// last value.
bool parseArgs(int argc, char** argv, const std::vector<std::string>& flags, Args& args)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // The length test leaves "-" (standard input) and a bare "--" among the positionals.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            const std::string key = a.substr(2);
            bool isFlag = false;
            for (const std::string& f : flags)
                isFlag = isFlag || f == key;
            if (isFlag) {
                args.values[key] = "1";
            } else if (i + 1 < argc) {
                args.values[key] = argv[++i];
            } else {
                std::cerr << "cardsim: " << a << " needs a value\n";
                return false;
            }
        } else {
            args.positional.push_back(a);
        }
    }
    return true;
}

// Returns the exit status so that a command can print the help and leave in one statement.
int usage()
{
    std::cerr
        << "usage:\n"
           "  cardsim check --model MODEL [--json] FILE|-\n"
           "  cardsim preview --model MODEL [--previews WHICH] --out DIR FILE|-\n"
           "  cardsim live --model MODEL [--replies] [--reply-fd N] [--status SCRIPT] [--fault FAULTS] [--out DIR]\n"
           "               [--previews WHICH]\n"
           "  cardsim run --ppd PPD [--options \"k=v ...\"] [--status SCRIPT] [--fault FAULTS] [--filter PATH]\n"
           "              [--timeout SECONDS] [--previews WHICH] --out DIR RASTER\n"
           "  cardsim serve --model MODEL [--port N] [--listen ADDR] [--no-replies] [--status SCRIPT]\n"
           "                [--fault FAULTS] [--previews WHICH] --out DIR\n"
           "models: "
        << modelNameList()
        << "\n"
           "previews (WHICH): cards (default), panels, none\n";
    return kUsage;
}

// Prints its own message on failure; the commands then add the usage text. The model may be used
// only after a true result.
bool modelArg(const Args& args, Model& model)
{
    if (modelFromName(args.get("model"), model))
        return true;
    std::cerr << "cardsim: unknown model \"" << args.get("model") << "\"\n";
    return false;
}

// --previews: cards when not given.
bool previewsArg(const Args& args, Previews& previews)
{
    previews = Previews::Cards;
    // An absent option ends the test at once and leaves the default set above; a given one must be
    // a known name.
    if (!args.has("previews") || previewsFromName(args.get("previews"), previews))
        return true;
    std::cerr << "cardsim: --previews takes cards, panels or none, not \"" << args.get("previews") << "\"\n";
    return false;
}

// Reads the whole input into memory. The stream buffer iterators skip no white space, so the bytes
// arrive exactly as sent. An empty file is not an error here: it yields zero bytes and true.
bool readStream(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    if (name == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::cerr << "cardsim: cannot read " << name << "\n";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Takes the argument as a file name if such a file opens, and otherwise as the script itself. A
// mistyped file name therefore reaches the script parser as text.
std::string scriptText(const std::string& arg)
{
    std::ifstream in(arg);
    if (!in)
        return arg;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int check(const Args& args)
{
    Model model;
    std::vector<std::uint8_t> bytes;
    // The count is tested first, so the message about the model appears only when the number of
    // files is right.
    if (args.positional.size() != 1 || !modelArg(args, model))
        return usage();
    if (!readStream(args.positional[0], bytes))
        return kUsage;
    const DecodeResult r = decode(bytes, model);
    // The JSON report goes to standard output alone. In text form the summary goes there and the
    // violations to standard error, so either can be redirected separately.
    if (args.has("json")) {
        std::cout << ReportWriter(model).json(r, bytes.size());
    } else {
        std::cout << ReportWriter::summaryText(r);
        std::cerr << ReportWriter::violationText(r);
    }
    return r.ok ? 0 : kNonConforming;
}

// Decodes like check, but writes the results to a folder whether or not the stream conforms. A
// failed write returns 1 and so hides the verdict on the stream.
int preview(const Args& args)
{
    Model model;
    Previews previews;
    std::vector<std::uint8_t> bytes;
    if (args.positional.size() != 1 || !args.has("out") || !modelArg(args, model))
        return usage();
    if (!previewsArg(args, previews) || !readStream(args.positional[0], bytes))
        return kUsage;
    const DecodeResult r = decode(bytes, model);
    ReportWriter report(model);
    if (!OutputFolder(args.get("out")).writeAll(model, r, &bytes, report, previews)) {
        std::cerr << "cardsim: cannot write into " << args.get("out") << "\n";
        return kUsage;
    }
    std::cerr << ReportWriter::violationText(r);
    return r.ok ? 0 : kNonConforming;
}

// The status script and the fault plan of live and serve.
bool liveOptions(const Args& args, LiveOptions& options)
{
    std::string error;
    // Only the status script may come from a file; the fault plan is taken literally. Parsing
    // stops at the first failure, so error describes that one.
    if (!options.status.parse(scriptText(args.get("status")), error) ||
        !options.faults.parse(args.get("fault"), error)) {
        std::cerr << "cardsim: " << error << "\n";
        return false;
    }
    return true;
}

// Plays the printer on standard input until run returns, and only then reads the result, the
// replies and the recorded stream for the report.
int live(const Args& args)
{
    Model model;
    Previews previews;
    if (!args.positional.empty() || !modelArg(args, model))
        return usage();
    LiveOptions options;
    options.replies = args.has("replies");
    if (!liveOptions(args, options) || !previewsArg(args, previews))
        return kUsage;
    // Replies go to standard output unless another descriptor is named, which is why the
    // violations below are written to standard error.
    const int replyFd = args.has("reply-fd") ? std::atoi(args.get("reply-fd").c_str()) : STDOUT_FILENO;
    LivePrinter printer(model, options);
    printer.run(STDIN_FILENO, replyFd);
    if (args.has("out")) {
        ReportWriter report(model);
        // The report gets a pointer to the printer's replies, so the printer has to outlive it, as
        // it does here.
        report.setReplies(&printer.replies());
        OutputFolder(args.get("out")).writeAll(model, printer.result(), &printer.stream(), report, previews);
    }
    std::cerr << ReportWriter::violationText(printer.result());
    return printer.result().ok ? 0 : kNonConforming;
}

// Set in the signal handler and handed by address to the serving loop, hence atomic.
std::atomic<bool> g_stopServing{false};

// Does no more than store the flag, since little else is permitted inside a signal handler.
void onStopSignal(int)
{
    g_stopServing = true;
}

// No SA_RESTART: a stop must wake the printer from its wait for data.
void installStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a client that has hung up fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

// Replies are on unless --no-replies is given, the reverse of live, which needs --replies.
int serve(const Args& args)
{
    Model model;
    if (!args.positional.empty() || !args.has("out") || !modelArg(args, model))
        return usage();
    ServeOptions options;
    options.outDir = args.get("out");
    if (args.has("listen"))
        options.listenAddress = args.get("listen");
    if (args.has("port"))
        options.port = std::atoi(args.get("port").c_str());
    options.live.replies = !args.has("no-replies");
    if (!liveOptions(args, options.live) || !previewsArg(args, options.previews))
        return kUsage;
    // The handlers go in before the socket opens, so a stop that arrives during start-up is
    // remembered in the flag.
    installStopHandlers();
    NetworkPrinter printer(model, options);
    std::string error;
    if (!printer.listen(error)) {
        std::cerr << "cardsim: " << error << "\n";
        return kUsage;
    }
    // The port is asked of the printer after listen has succeeded, not read back from the options.
    std::cerr << "cardsim serve: virtual " << args.get("model") << " printer listening on " << options.listenAddress
              << ":" << printer.port() << ", replies " << (options.live.replies ? "on" : "off") << std::endl;
    printer.serve(&g_stopServing);
    std::cerr << "cardsim serve: stopped" << std::endl;
    // A normal stop gives 0 whatever the received jobs contained; their conformance doesn't show
    // in the exit status.
    return 0;
}

// Hands the option texts to the harness as given. Unlike live and serve, it does not pass the
// status argument through scriptText. Without --timeout the default in HarnessOptions stands.
int runJob(const Args& args)
{
    if (args.positional.size() != 1 || !args.has("ppd") || !args.has("out"))
        return usage();
    HarnessOptions o;
    o.ppd = args.get("ppd");
    o.options = args.get("options");
    o.statusScript = args.get("status");
    o.faults = args.get("fault");
    o.filter = args.get("filter");
    o.outDir = args.get("out");
    o.raster = args.positional[0];
    if (args.has("timeout"))
        o.timeoutSeconds = std::atoi(args.get("timeout").c_str());
    if (!previewsArg(args, o.previews))
        return kUsage;
    Harness harness(o);
    std::string error;
    // An error text is only printed; the returned number decides the exit status. A filter that
    // ends with 3 gives 3, while 0 with a faulty stream becomes 2 below.
    const int status = harness.run(error);
    if (!error.empty())
        std::cerr << "cardsim: " << error << "\n";
    // A filter that succeeds with a stream the printer cannot take has failed.
    if (status == 0 && !harness.conforming()) {
        std::cerr << "cardsim: the filter's stream does not conform (see violations.txt in " << o.outDir << ")\n";
        return kNonConforming;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    Args args;
    // The commands share one flag list, so --json is accepted without a value after live too,
    // where nothing reads it. parseArgs has already printed the reason when it fails.
    if (!parseArgs(argc, argv, {"json", "replies", "no-replies"}, args))
        return kUsage;
    if (command == "check")
        return check(args);
    if (command == "preview")
        return preview(args);
    if (command == "live")
        return live(args);
    if (command == "run")
        return runJob(args);
    if (command == "serve")
        return serve(args);
    return usage();
}
