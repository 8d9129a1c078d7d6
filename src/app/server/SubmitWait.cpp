/*
 * Runs the submit command in a child process to learn which job it queued, then polls the server
 * until that job ends and turns its final state into an exit status. Run ties the steps together:
 * Captured collects the child's output, ParseJob finds the printer and id in it, Resource makes
 * the printer's path, and AskJob is repeated over one connection. The output is printed again for
 * the user, since catching it kept it from the terminal.
 */
#include "server/SubmitWait.h"

#include <cups/cups.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/LocalSocket.h"

namespace {

// Runs `submit` with its standard output caught; its exit status.
int Captured(const std::function<int()>& submit, std::string* output)
{
    // The parent reads from channel[0] what the child writes to channel[1].
    int channel[2];
    if (pipe(channel) != 0) {
        return 1;
    }
    // Text still buffered here would be copied into the child by fork and come out a second time,
    // in the caught output.
    fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        close(channel[0]);
        dup2(channel[1], STDOUT_FILENO);
        close(channel[1]);
        const int status = submit();
        // _exit does not flush stdio, so what submit printed would be lost without this.
        fflush(stdout);
        _exit(status);
    }
    // While the parent holds a write end, read never reports the end of the output and the loop
    // below would not finish.
    close(channel[1]);
    char buffer[4096];
    ssize_t bytes;
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit.
    while ((bytes = read(channel[0], buffer, sizeof(buffer))) > 0) {
        output->append(buffer, static_cast<size_t>(bytes));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and counts as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct JobEnd {
    int state = 0;
    std::string message;
    bool answered = false;
};

JobEnd AskJob(http_t* http, const std::string& resource, int id)
{
    static const char* const kAttributes[] = {"job-state", "job-state-message"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost" + resource;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kAttributes);
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());
    JobEnd end;
    // Successful codes lie below the redirections. On anything else `answered` stays false, which
    // ends the polling in Run.
    if (response != nullptr && ippGetStatusCode(response) < IPP_STATUS_REDIRECTION_OTHER_SITE) {
        end.answered = true;
        end.state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
        const char* message = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr);
        end.message = message != nullptr ? message : "";
    }
    ippDelete(response);
    return end;
}

}  // namespace

bool SubmitWait::TakeFlag(int* argc, char* argv[])
{
    if (*argc < 2 || strcmp(argv[1], "submit") != 0) {
        return false;
    }
    for (int i = 2; i < *argc; ++i) {
        if (strcmp(argv[i], "--wait") == 0) {
            // Moves the null after the last argument down too, so argv[*argc] must be readable.
            // "app submit --wait f" (4) becomes "app submit f" (3).
            for (int k = i; k < *argc; ++k) {
                argv[k] = argv[k + 1];
            }
            --*argc;
            return true;
        }
    }
    return false;
}

bool SubmitWait::ParseJob(const std::string& output, std::string* printer, int* id)
{
    std::string line = output;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    // Only the last line counts, after trailing line ends are gone.
    line = line.substr(line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1);
    // The last dash separates the id, as a name may hold dashes itself: "front-desk-12" gives
    // "front-desk" and 12.
    const size_t dash = line.rfind('-');
    const std::string number = dash == std::string::npos ? line : line.substr(dash + 1);
    // Nine digits at most keep the number within an int for atoi.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) {
        return false;
    }
    *printer = dash == std::string::npos ? "" : line.substr(0, dash);
    *id = atoi(number.c_str());
    return *id > 0;
}

std::string SubmitWait::Resource(const std::string& printerName)
{
    if (printerName.empty()) {
        return "/ipp/print";
    }
    std::string name;
    for (const char c : printerName) {
        const bool special = static_cast<unsigned char>(c) <= ' ' || strchr("\177/\\'\"?#", c) != nullptr;
        const char kept = special ? '_' : c;
        // A '_' of the name's own is merged like a replaced character: "My  Lab #2" and "My_Lab_2"
        // both give "My_Lab_2".
        if (!(kept == '_' && !name.empty() && name.back() == '_')) {
            name += kept;
        }
    }
    if (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return "/ipp/print/" + name;
}

int SubmitWait::Run(const std::function<int()>& submit, const std::string& baseName)
{
    std::string output;
    const int status = Captured(submit, &output);
    fputs(output.c_str(), stdout);
    fflush(stdout);
    std::string printer;
    int id = 0;
    // A submit that succeeds without printing a job id is reported as 1, since there is nothing to
    // wait for.
    if (status != 0 || !ParseJob(output, &printer, &id)) {
        return status != 0 ? status : 1;
    }
    http_t* http = LocalSocket::Connect(baseName);
    if (http == nullptr) {
        fprintf(stderr, "corvale-printer-app: job %d was queued, but the server can no longer be reached.\n", id);
        return 1;
    }
    const std::string resource = Resource(printer);
    JobEnd end;
    for (;;) {
        end = AskJob(http, resource, id);
        // Job states are ordered: cancelled, aborted and completed come last, so a state from
        // cancelled on is final.
        if (!end.answered || end.state >= IPP_JSTATE_CANCELED) {
            break;
        }
        usleep(500 * 1000);
    }
    httpClose(http);
    if (!end.answered) {
        fprintf(stderr, "corvale-printer-app: job %d was queued, but the server no longer answers about it.\n", id);
        return 1;
    }
    const char* words = ippEnumString("job-state", end.state);
    printf("Job %d %s%s%s\n", id, words, end.message.empty() ? "" : ": ", end.message.c_str());
    return end.state == IPP_JSTATE_COMPLETED ? 0 : 1;
}
