// What the server takes from a client that may not mean well: a form sent by
// another site, a look at other users' jobs, a printer name that would have
// no page or folder of its own.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/ClientIdentity.h"
#include "access/FormGuard.h"
#include "access/JobPrivacy.h"
#include "state/PrinterNames.h"
#include "server/SubmitWait.h"

namespace {

// A null field stands for a header the client did not send, an empty one for a header sent without
// a value. With neither Origin nor Referer the form is taken, but a missing Host is refused even
// when an Origin is given, since there is nothing to compare it with.
TEST(FormGuardTest, AFormIsTakenOnlyFromAPageOfTheServerItself)
{
    struct Case {
        const char* host;
        const char* origin;
        const char* referer;
        bool taken;
    };
    const Case cases[] = {
        {"localhost:8840", nullptr, nullptr, true},  // a program, judged by its token
        {"localhost:8840", "", "", true},
        {"localhost:8840", "http://localhost:8840", nullptr, true},
        {"localhost:8840", "https://LOCALHOST:8840", nullptr, true},
        {"localhost:8840", nullptr, "http://localhost:8840/velto/printing", true},
        {"localhost:8840", nullptr, "http://user@localhost:8840/", true},
        {"localhost:8840", "http://localhost:8841", nullptr, false},  // another port, another site
        {"localhost:8840", "http://evil.example", nullptr, false},
        {"localhost:8840", "null", nullptr, false},  // a sandboxed or local page
        {"localhost:8840", nullptr, "http://localhost:8841/attack.html", false},
        {"localhost:8840", nullptr, "http://localhost:8840.evil.example/", false},
        {"localhost:8840", nullptr, "http://evil.example/?http://localhost:8840/", false},
        // The Origin wins over a Referer that names the server.
        {"localhost:8840", "http://evil.example", "http://localhost:8840/", false},
        {nullptr, "http://localhost:8840", nullptr, false},
    };
    for (const Case& c : cases) {
        // "(none)" keeps an absent header apart from an empty one in the failure message, as the
        // table has rows of both kinds.
        EXPECT_EQ(FormGuard::SameSite(c.host, c.origin, c.referer), c.taken)
            << "Host " << (c.host ? c.host : "(none)") << ", Origin " << (c.origin ? c.origin : "(none)")
            << ", Referer " << (c.referer ? c.referer : "(none)");
    }
}

TEST(FormGuardTest, ATokenIsEachUsersOwnAndSecret)
{
    // The same three arguments must give the same token again, or a form could not be checked when
    // it comes back. Each later line changes one argument, the key, the user or the host, and
    // expects another token; an empty user gets one of its own too.
    const std::string admin = FormGuard::Token("key-1", "0:root", "localhost");
    EXPECT_EQ(admin.size(), 64u);
    EXPECT_EQ(admin, FormGuard::Token("key-1", "0:root", "localhost"));
    EXPECT_NE(admin, FormGuard::Token("key-1", "65534:nobody", "localhost"));
    EXPECT_NE(admin, FormGuard::Token("key-1", "", "localhost"));
    EXPECT_NE(admin, FormGuard::Token("key-1", "0:root", "10.77.0.1"));
    EXPECT_NE(admin, FormGuard::Token("key-2", "0:root", "localhost"));
}

TEST(JobPrivacyTest, OnlyTheOwnerAndAdministratorsSeeAJobsNameUnlessMadePublic)
{
    ClientIdentity alice;
    alice.source = ClientIdentity::Source::LoopbackSocket;
    alice.user = "alice";
    alice.uid = 1000;
    // Left as constructed, this is a viewer about whom nothing is known.
    ClientIdentity unknown;
    // This viewer gives alice's name with a password that failed, so the name must not open
    // alice's own job.
    ClientIdentity wrongPassword;
    wrongPassword.source = ClientIdentity::Source::BadPassword;
    wrongPassword.user = "alice";

    // The policy set here stays in force for later calls, so each test that depends on it sets it
    // first.
    ASSERT_TRUE(JobPrivacy::Configure("default"));
    EXPECT_TRUE(JobPrivacy::MaySee(alice, false, "alice"));
    EXPECT_FALSE(JobPrivacy::MaySee(alice, false, "bob"));
    // A job without an owner's name belongs to nobody the viewer could be, so it stays hidden from
    // a plain user.
    EXPECT_FALSE(JobPrivacy::MaySee(alice, false, nullptr));
    EXPECT_TRUE(JobPrivacy::MaySee(alice, true, "bob"));
    EXPECT_FALSE(JobPrivacy::MaySee(unknown, false, "bob"));
    EXPECT_FALSE(JobPrivacy::MaySee(wrongPassword, false, "alice"));

    // Under "none" even the unknown viewer sees bob's job. A word that is not a policy, such as
    // "public", is reported by a false return.
    ASSERT_TRUE(JobPrivacy::Configure("none"));
    EXPECT_TRUE(JobPrivacy::MaySee(unknown, false, "bob"));
    EXPECT_FALSE(JobPrivacy::Configure("public"));
    // The default is put back so that this test does not leave the open policy to others in the
    // same process.
    ASSERT_TRUE(JobPrivacy::Configure("default"));
}

TEST(JobPrivacyTest, WithholdingRemovesTheNameAndOwnerOfTheLastJobOnly)
{
    ipp_t* answer = ippNew();
    ippAddString(answer, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "alice-salary.png");
    ippAddString(answer, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, "alice");
    ippAddSeparator(answer);
    // Two attributes of alice's job plus the separator make 3. The number has to change if the
    // first job is given more attributes.
    const size_t first = 3;  // the separator and what follows: the last job
    ippAddInteger(answer, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
    ippAddString(answer, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "bob-medical.png");
    ippAddString(answer, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, "bob");

    // The answer is changed in place: job-id 7 has to survive, while the two name attributes after
    // it go.
    JobPrivacy::Withhold(answer, first);

    std::string names;
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr; a = ippNextAttribute(answer)) {
        // A separator is an attribute without a name, for which ippGetName returns null, so it is
        // passed over here.
        if (ippGetName(a) != nullptr) {
            // ippGetString gives null for an integer, and a std::string must not be built from
            // null, hence the separate branch for job-id.
            names += std::string(ippGetName(a)) + "=" +
                     (ippGetValueTag(a) == IPP_TAG_INTEGER ? std::to_string(ippGetInteger(a, 0))
                                                           : std::string(ippGetString(a, 0, nullptr))) +
                     " ";
        }
    }
    EXPECT_EQ(names, "job-name=alice-salary.png job-originating-user-name=alice job-id=7 ");
    ippDelete(answer);
}

// A Get-Notifications answer: its operation attributes, then one event per
// owner (a job-created event, with the job's name and owner), then a
// job-state-changed event, which names neither.
ipp_t* NotificationsAnswer(const std::vector<std::string>& owners)
{
    ipp_t* answer = ippNew();
    ippAddInteger(answer, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-get-interval", 30);
    int job = 0;
    for (const std::string& owner : owners) {
        // The separator goes between events only. The first event needs none, as its group tag
        // already differs from that of the operation attributes before it.
        if (job > 0) {
            ippAddSeparator(answer);
        }
        // The ids count from 1 in the order of the owners, so {"alice", "bob"} gives alice job 1
        // and bob job 2.
        ippAddInteger(answer, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-job-id", ++job);
        ippAddString(answer, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_NAME, "job-name", nullptr,
                     (owner + "-salary.png").c_str());
        ippAddString(answer, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_NAME, "job-originating-user-name", nullptr,
                     owner.c_str());
        // An attribute after the names shows that taking them out of the middle of an event leaves
        // what follows.
        ippAddInteger(answer, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "printer-up-time", 5);
    }
    ippAddSeparator(answer);
    ippAddInteger(answer, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-job-id", 1);
    ippAddString(answer, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_KEYWORD, "notify-subscribed-event", nullptr,
                 "job-state-changed");
    return answer;
}

// An answer's attributes by name, "|" for a separator, with the values of
// the job names and owners.
std::string Described(ipp_t* answer)
{
    std::string text;
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr; a = ippNextAttribute(answer)) {
        const char* name = ippGetName(a);
        // The space goes before each item but the first, so the text has none at either end and
        // can be compared whole.
        text += text.empty() ? "" : " ";
        if (name == nullptr) {
            text += "|";
        } else if (strcmp(name, "job-name") == 0 || strcmp(name, "job-originating-user-name") == 0) {
            text += std::string(name) + "=" + ippGetString(a, 0, nullptr);
        } else {
            text += name;
        }
    }
    return text;
}

TEST(JobPrivacyTest, EventsKeepTheNamesOnlyOfJobsTheViewerMaySee)
{
    ClientIdentity alice;
    alice.source = ClientIdentity::Source::LoopbackSocket;
    alice.user = "alice";
    alice.uid = 1000;
    ClientIdentity unknown;
    ASSERT_TRUE(JobPrivacy::Configure("default"));
    const std::string aliceEvent =
        "notify-job-id job-name=alice-salary.png job-originating-user-name=alice printer-up-time";
    const std::string bobEvent = "notify-job-id job-name=bob-salary.png job-originating-user-name=bob printer-up-time";
    const std::string withheld = "notify-job-id printer-up-time";
    const std::string stateEvent = "notify-job-id notify-subscribed-event";
    struct Case {
        const ClientIdentity* viewer;
        bool administrator;
        std::string left;
    };
    // Alice keeps the names in her own event and loses bob's, an administrator keeps both, and the
    // unknown viewer loses both. The state event is the same in each row because it has no names
    // to lose.
    const Case cases[] = {
        {&alice, false, "notify-get-interval " + aliceEvent + " | " + withheld + " | " + stateEvent},
        {&alice, true, "notify-get-interval " + aliceEvent + " | " + bobEvent + " | " + stateEvent},
        {&unknown, false, "notify-get-interval " + withheld + " | " + withheld + " | " + stateEvent},
    };
    for (const Case& c : cases) {
        // Withholding alters the answer, so each viewer needs a fresh one; names removed for one
        // would otherwise be missing for the next.
        ipp_t* answer = NotificationsAnswer({"alice", "bob"});
        JobPrivacy::WithholdFromEvents(answer, *c.viewer, c.administrator);
        EXPECT_EQ(Described(answer), c.left) << "viewer '" << c.viewer->user << "'";
        ippDelete(answer);
    }
}

TEST(PrinterNamesTest, NamesWithoutAPageOrFolderOfTheirOwnAreRefusedWithTheirReason)
{
    struct Case {
        std::string name;
        const char* problem;  // nullptr: taken
    };
    // A dot is refused only when the name is "." or "..", as "1st-floor_printer.A" shows. Delete
    // counts as a control character although it lies above the printable ASCII range. The last
    // four rows break UTF-8 in different ways: a stray byte, a sequence cut short, an overlong
    // form and a surrogate.
    const Case cases[] = {
        {"velto", nullptr},
        {"Front desk 2", nullptr},
        {"1st-floor_printer.A", nullptr},
        {"B\xC3\xBC"
         "ro",
         nullptr},  // "Büro"
        {"\xE5\x8D\xB0\xE5\x88\xB7", nullptr},
        {"", "A printer needs a name."},
        {".", "'.' cannot name a printer: its pages could not be reached."},
        {"..", "'..' cannot name a printer: its pages could not be reached."},
        {"a/b", "Printer names cannot contain '/'."},
        {"/", "Printer names cannot contain '/'."},
        {"line\nbreak", "Printer names cannot contain control characters."},
        {"tab\there", "Printer names cannot contain control characters."},
        {"del\x7F", "Printer names cannot contain control characters."},
        {"latin1-\xFC", "Printer names must be UTF-8 text."},
        {"cut-\xC3", "Printer names must be UTF-8 text."},
        {"overlong-\xC0\xAF", "Printer names must be UTF-8 text."},
        {"surrogate-\xED\xA0\x80", "Printer names must be UTF-8 text."},
    };
    for (const Case& c : cases) {
        // An accepted name gives an empty text, so the table's nullptr is turned into "" before
        // the comparison.
        EXPECT_EQ(PrinterNames::Problem(c.name), c.problem != nullptr ? c.problem : "") << "name '" << c.name << "'";
    }
}

TEST(PrinterNamesTest, TheReasonReplacesOnlyTheWordsOfARefusal)
{
    PrinterNames::NoteRefusal("The device cardsim:/nosuch cannot be used: no model 'nosuch'.");
    // A message that is no refusal gets no reason, and asking does not use the reason up: the next
    // call still finds it.
    EXPECT_EQ(PrinterNames::RefusalFor("Printer attributes set."), "");
    // The message is matched in its unfilled form, with "%s" still in it.
    EXPECT_EQ(PrinterNames::RefusalFor("Driver '%s' cannot be used with this printer."),
              "The device cardsim:/nosuch cannot be used: no model 'nosuch'.");
    // Noting an empty text clears the reason, so an old one cannot be given for a later refusal.
    PrinterNames::NoteRefusal("");
    EXPECT_EQ(PrinterNames::RefusalFor("Driver '%s' cannot be used with this printer."), "");
}

TEST(SubmitWaitTest, TheJobIsFoundInSubmitsAnswerAndAskedAtItsPrintersResource)
{
    struct Case {
        const char* output;
        bool found;
        const char* printer;
        int id;
        const char* resource;
    };
    // The id follows the last hyphen, so "front-desk 2-3" is job 3 of "front-desk 2"; without a
    // hyphen the whole text is the id and the printer stays empty. The newline is optional. In the
    // resource a run of spaces and quotes becomes one "_" and such a run at the end is dropped: "a
    // 'b'?" gives "a_b".
    const Case cases[] = {
        {"velto-12\n", true, "velto", 12, "/ipp/print/velto"},
        {"7\n", true, "", 7, "/ipp/print"},
        {"front-desk 2-3\n", true, "front-desk 2", 3, "/ipp/print/front-desk_2"},
        {"a  'b'?-4", true, "a  'b'?", 4, "/ipp/print/a_b"},
        {"velto-\n", false, "", 0, ""},
        {"velto-x1\n", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        std::string printer;
        int id = 0;
        // The parts are compared only for a row that is found, so a wrong result here stops the
        // test before they are read.
        ASSERT_EQ(SubmitWait::ParseJob(c.output, &printer, &id), c.found) << c.output;
        if (c.found) {
            EXPECT_EQ(printer, c.printer);
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(SubmitWait::Resource(printer), c.resource);
        }
    }
}

TEST(SubmitWaitTest, OnlyTheWaitFlagOfASubmitCommandIsTaken)
{
    char submit[] = "submit", wait[] = "--wait", d[] = "-d", name[] = "velto", file[] = "card.pwg", app[] = "app";
    // The flag stands between "-d" and its value. Once it is taken out, the later entries move
    // down by one, the closing nullptr included: argc goes from 6 to 5, "velto" is at 3 again
    // right after "-d", and argv[5] is null.
    char* argv[] = {app, submit, d, wait, name, file, nullptr};
    int argc = 6;
    ASSERT_TRUE(SubmitWait::TakeFlag(&argc, argv));
    ASSERT_EQ(argc, 5);
    EXPECT_STREQ(argv[3], "velto");
    EXPECT_STREQ(argv[4], "card.pwg");
    EXPECT_EQ(argv[5], nullptr);
    // The flag is gone from the arguments, so a second call finds nothing.
    EXPECT_FALSE(SubmitWait::TakeFlag(&argc, argv));

    char status[] = "status";
    char* other[] = {app, status, wait, nullptr};
    int otherCount = 3;
    // For a command other than submit the flag is left in place and the count stays 3.
    EXPECT_FALSE(SubmitWait::TakeFlag(&otherCount, other));
    EXPECT_EQ(otherCount, 3);
}

}  // namespace
