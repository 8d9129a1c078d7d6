/*
 * Asks the running server about itself and its printers over the local socket and prints a line
 * for the system and one for each printer group in the answer. Run sends two requests on one
 * connection. The first answer goes to Describe whole; the second is cut into one small message
 * per printer, so that Describe can read a system and a printer alike, by attribute prefix. No
 * connection counts as a normal finding with exit status 0, while a failed system request gives 1.
 */
#include "server/StatusCommand.h"

#include <cups/cups.h>
#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdio>

#include "base/LocalSocket.h"
#include "web/WebWords.h"

namespace {

// A missing state attribute arrives here as 0 and reads as "idle", like other values that are
// neither processing nor stopped.
const char* StateWords(int state)
{
    switch (state) {
    case IPP_PSTATE_PROCESSING:
        return "processing jobs";
    case IPP_PSTATE_STOPPED:
        return "stopped";
    default:
        return "idle";
    }
}

// cupsDoRequest frees the request; the caller owns the answer and must ippDelete it. The answer
// can be null, with the cause left in cupsLastError.
ipp_t* Ask(http_t* http, ipp_op_t operation, const char* attributes[], int count)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count, nullptr, attributes);
    return cupsDoRequest(http, request, "/ipp/system");
}

}  // namespace

std::string StatusCommand::Describe(ipp_t* response, const std::string& prefix)
{
    std::string text =
        StateWords(ippGetInteger(ippFindAttribute(response, (prefix + "-state").c_str(), IPP_TAG_ENUM), 0));
    ipp_attribute_t* changed = ippFindAttribute(response, (prefix + "-state-change-date-time").c_str(), IPP_TAG_DATE);
    // 0 stands for no known time, and the "since" part is then left out.
    const time_t since = changed != nullptr ? ippDateToTime(ippGetDate(changed, 0)) : 0;
    if (since > 0) {
        char date[256];
        text += std::string(" since ") + httpGetDateString2(since, date, sizeof date);
    }
    ipp_attribute_t* reasons = ippFindAttribute(response, (prefix + "-state-reasons").c_str(), IPP_TAG_KEYWORD);
    // ippGetCount gives 0 for a missing attribute, so a null `reasons` skips the loop.
    for (int i = 0; i < ippGetCount(reasons); ++i) {
        const std::string reason = ippGetString(reasons, i, nullptr);
        if (reason != "none") {
            const char* words = WebWords::Override("printer-state-reasons." + reason);
            text += ", " + (words != nullptr ? std::string(words) : reason);
        }
    }
    return text + ".";
}

int StatusCommand::Run(const std::string& baseName)
{
    http_t* http = LocalSocket::Connect(baseName);
    if (http == nullptr) {
        puts("The server is not running.");
        return 0;
    }
    const char* systemAttributes[] = {"system-state", "system-state-change-date-time", "system-state-reasons"};
    ipp_t* system = Ask(http, IPP_OP_GET_SYSTEM_ATTRIBUTES, systemAttributes, 3);
    // The successful IPP codes are the lowest ones, so one comparison tells them from redirections
    // and errors.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        fprintf(stderr, "%s: cannot ask the server: %s\n", baseName.c_str(), cupsLastErrorString());
        ippDelete(system);
        httpClose(http);
        return 1;
    }
    printf("Running, %s\n", Describe(system, "system").c_str());
    ippDelete(system);

    const char* printerAttributes[] = {"printer-name", "printer-state", "printer-state-change-date-time",
                                       "printer-state-reasons"};
    ipp_t* printers = Ask(http, IPP_OP_GET_PRINTERS, printerAttributes, 4);
    // Each printer is a group of its own, starting with its name.
    ipp_t* one = nullptr;
    std::string name;
    // Does nothing while no group is open, so it can be called at separators, before a new name
    // and after the loop alike.
    auto flush = [&] {
        if (one != nullptr) {
            printf("%s: %s\n", name.c_str(), Describe(one, "printer").c_str());
            ippDelete(one);
            one = nullptr;
        }
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(printers); attr != nullptr; attr = ippNextAttribute(printers)) {
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || ippGetName(attr) == nullptr) {
            flush();
            continue;
        }
        if (std::string(ippGetName(attr)) == "printer-name") {
            flush();
            one = ippNew();
            name = ippGetString(attr, 0, nullptr);
        }
        if (one != nullptr) {
            ippCopyAttribute(one, attr, 0);
        }
    }
    // The last printer has no separator or new name after it, so it is still waiting to be
    // printed.
    flush();
    ippDelete(printers);
    httpClose(http);
    return 0;
}
