// What PAPPL answers about a printer and a job, put right: one printer's part
// of an answer names its id and one security value a URI; a held job names
// job-hold-until-specified.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AnswerCorrections.h"

namespace {

std::string Values(ipp_t* ipp, const char* name, int occurrence = 0)
{
    ipp_attribute_t* attr = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    while (attr != nullptr && occurrence-- > 0) {
        attr = ippFindNextAttribute(ipp, name, IPP_TAG_ZERO);
    }
    char text[1024] = "";
    ippAttributeString(attr, text, sizeof text);
    return text;
}

// One printer's part of an answer as PAPPL makes it: its attributes, copied
// without their strings as PAPPL copies them, then the URIs it offers.
void AddPrinter(ipp_t* answer, const std::vector<const char*>& uris)
{
    static const char* const kSecurity[] = {"none", "tls"};
    ipp_t* attrs = ippNew();
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-id", 0);
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "uri-security-supported", 2, nullptr,
                  kSecurity);
    ippCopyAttributes(answer, attrs, 1, nullptr, nullptr);
    ippDelete(attrs);
    ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", static_cast<int>(uris.size()), nullptr,
                  uris.data());
}

TEST(AnswerCorrectionsTest, PrinterNamesItsIdAndOneSecurityValueAUri)
{
    const struct {
        const char* client;
        std::vector<const char*> uris;
        const char* security;
    } cases[] = {
        {"on the same machine", {"ipp://localhost:8631/ipp/print/cards"}, "none"},
        {"on another host", {"ipp://host:8631/ipp/print/cards", "ipps://host:8631/ipp/print/cards"}, "none,tls"},
        {"on another host, TLS only", {"ipps://host:8631/ipp/print/cards"}, "tls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        ipp_t* answer = ippNew();
        ippAddString(answer, IPP_TAG_OPERATION, IPP_CONST_TAG(IPP_TAG_CHARSET), "attributes-charset", nullptr, "utf-8");
        const size_t first = AnswerCorrections::CountAttributes(answer);
        AddPrinter(answer, c.uris);
        AnswerCorrections::CorrectPrinter(answer, first, 3);
        EXPECT_EQ(Values(answer, "printer-id"), "3");
        EXPECT_EQ(Values(answer, "uri-security-supported"), c.security);
        ippDelete(answer);
    }
}

// Get-Printers: each printer's part is put right as it is added, the earlier
// ones left as they are.
TEST(AnswerCorrectionsTest, OnlyThePrinterJustAddedIsCorrected)
{
    ipp_t* answer = ippNew();
    AddPrinter(answer, {"ipp://host/ipp/print/a", "ipps://host/ipp/print/a"});
    AnswerCorrections::CorrectPrinter(answer, 0, 1);
    ippAddSeparator(answer);
    const size_t second = AnswerCorrections::CountAttributes(answer);
    AddPrinter(answer, {"ipp://localhost/ipp/print/b"});
    AnswerCorrections::CorrectPrinter(answer, second, 2);
    EXPECT_EQ(Values(answer, "printer-id", 0), "1");
    EXPECT_EQ(Values(answer, "printer-id", 1), "2");
    EXPECT_EQ(Values(answer, "uri-security-supported", 0), "none,tls");
    EXPECT_EQ(Values(answer, "uri-security-supported", 1), "none");
    ippDelete(answer);
}

TEST(AnswerCorrectionsTest, HeldJobNamesJobHoldUntilSpecified)
{
    const struct {
        std::vector<const char*> reasons;  // empty: PAPPL added no job-state-reasons
        const char* after;
    } cases[] = {
        {{}, "job-hold-until-specified"},
        {{"job-incoming"}, "job-incoming,job-hold-until-specified"},
        {{"job-hold-until-specified"}, "job-hold-until-specified"},
    };
    for (const auto& c : cases) {
        ipp_t* state = ippNew();
        ippAddInteger(state, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_HELD);
        if (!c.reasons.empty()) {
            ippAddStrings(state, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons",
                          static_cast<int>(c.reasons.size()), nullptr, c.reasons.data());
        }
        AnswerCorrections::AddHoldReason(state, IPP_TAG_JOB);
        EXPECT_EQ(Values(state, "job-state-reasons"), c.after);
        ippDelete(state);
    }
}

}  // namespace
