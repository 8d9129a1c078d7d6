// Why a job failed, as the printer's job lists say it: an aborted job's
// message, or else its reasons in words; nothing for a job that did not fail.

#include <gtest/gtest.h>

#include "web/WebJobList.h"

namespace {

TEST(WebJobListTest, AbortedJobsHaveTheirMessageOrElseTheirReasonsInWords)
{
    const struct {
        ipp_jstate_t state;
        const char* message;
        unsigned reasons;
        const char* shown;
    } cases[] = {
        {IPP_JSTATE_ABORTED, "The card printer at 10.0.0.9:9100 dropped the connection",
         PAPPL_JREASON_ABORTED_BY_SYSTEM, "The card printer at 10.0.0.9:9100 dropped the connection"},
        {IPP_JSTATE_ABORTED, nullptr, PAPPL_JREASON_ABORTED_BY_SYSTEM | PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
         "Aborted by the system, the document's format cannot be printed"},
        {IPP_JSTATE_ABORTED, "", PAPPL_JREASON_COMPRESSION_ERROR, "The document's compression cannot be read"},
        {IPP_JSTATE_ABORTED, nullptr, PAPPL_JREASON_NONE, ""},
        {IPP_JSTATE_COMPLETED, "The job is printed.", PAPPL_JREASON_JOB_COMPLETED_SUCCESSFULLY, ""},
        {IPP_JSTATE_CANCELED, "The job was cancelled.", PAPPL_JREASON_JOB_CANCELED_BY_USER, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(WebJobList::ReasonOf(c.state, c.message, static_cast<pappl_jreason_t>(c.reasons)), c.shown);
    }
}

}  // namespace
