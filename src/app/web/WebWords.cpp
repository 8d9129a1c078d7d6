#include "web/WebWords.h"

#include <pappl/pappl.h>

#include <cstring>

#include "base/StateSaving.h"
#include "driver/OptionStrings.h"
#include "state/PrinterNames.h"
#include "driver/StateReporter.h"

namespace {

struct Words {
    const char* key;
    const char* text;
};

const char* const kErrorReason = "printer-state-reasons.other";
const char* const kChangesSaved = "Changes saved.";

const Words kWords[] = {
    // The status line of a printer reads "Processing, 1 job, <reason>."
    {kErrorReason, "the printer reports an error; printing resumes when it is cleared"},
    {"printer-state-reasons.offline", "the printer is not ready"},
    // The cards' material, after the card's name on the Media page.
    {"media-type.cardstock", "Plastic card"},
    // Shown as soon as the test card is queued, long before it is printed.
    {"Test page printed.", "Test card queued."},
    // The printer's status line counts the jobs not yet ended, beside a list
    // of every job it keeps ("Idle, 0 jobs queued or printing.").
    {"%d job", "%d job queued or printing"},
    {"%d jobs", "%d jobs queued or printing"},
};

}  // namespace

const char* WebWords::Override(const std::string& key)
{
    if (key == kErrorReason) {
        // With the printer's own error status, while it reports one; PAPPL
        // copies the text at once.
        const std::string status = StateReporter::ReportedErrorStatus();
        if (!status.empty()) {
            thread_local std::string text;
            text = "the printer reports an error (" + status + "); printing resumes when it is cleared";
            return text.c_str();
        }
    }
    // PAPPL's configuration pages say so once they have made a change, which
    // PAPPL would save only later: it is saved now, and the banner says when
    // it could not be.
    if (key == kChangesSaved && !StateSaving::SaveNow()) {
        return StateSaving::kNotSaved;
    }
    // The Add Printer page's words for a printer it could not add: the reason.
    const std::string refusal = PrinterNames::RefusalFor(key.c_str());
    if (!refusal.empty()) {
        thread_local std::string text;
        text = refusal;
        return text.c_str();
    }
    for (const Words& words : kWords) {
        if (key == words.key) {
            return words.text;
        }
    }
    return OptionStrings::Find(key);
}
