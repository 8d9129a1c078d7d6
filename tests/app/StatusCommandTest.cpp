// The status sub-command's sentence for a system or printer state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/StatusCommand.h"

namespace {

// Builds the answer in memory, so no server is needed. A negative time leaves the date attribute
// out altogether, while 0 adds one that holds the epoch; the cases tell these two apart.
std::string Sentence(int state, time_t since, std::initializer_list<const char*> reasons)
{
    ipp_t* response = ippNew();
    ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", state);
    if (since >= 0) {
        ippAddDate(response, IPP_TAG_PRINTER, "printer-state-change-date-time", ippTimeToDate(since));
    }
    std::vector<const char*> list(reasons);
    ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", static_cast<int>(list.size()),
                  nullptr, list.data());
    const std::string sentence = StatusCommand::Describe(response, "printer");
    ippDelete(response);
    return sentence;
}

TEST(StatusCommandTest, StateDateAndReasonsReadAsOneSentence)
{
    // 1766000000 is 70400 seconds into its day, which gives 19:33:20. The reason "none" adds
    // nothing to the sentence, "other" and "offline" turn into words, and "media-empty" appears as
    // the bare keyword. Several reasons are joined by commas in the order given.
    const struct {
        int state;
        time_t since;
        std::initializer_list<const char*> reasons;
        const char* sentence;
    } cases[] = {
        {IPP_PSTATE_IDLE, 1766000000, {"none"}, "idle since Wed, 17 Dec 2025 19:33:20 GMT."},
        // A state that never changed has no date (PAPPL answers the epoch).
        {IPP_PSTATE_IDLE, 0, {"none"}, "idle."},
        {IPP_PSTATE_PROCESSING,
         -1,
         {"other"},
         "processing jobs, the printer reports an error; printing resumes when it is cleared."},
        {IPP_PSTATE_STOPPED, -1, {"offline", "media-empty"}, "stopped, the printer is not ready, media-empty."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sentence(c.state, c.since, c.reasons), c.sentence);
    }
}

}  // namespace
