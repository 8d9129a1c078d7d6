/*
 * Keeps job names and the names of job owners from viewers who have no right to them. Answers are
 * filled in first and trimmed afterwards: the private attributes are picked out, MaySee judges the
 * viewer against the job's owner, and what may not be seen is deleted. Web pages go another way,
 * through a flag of the thread that NameOnPage reads. The setting made by Configure is shared by
 * all threads and, when public, switches off the trimming of answers but not the page flag.
 */
#include "access/JobPrivacy.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "access/AccessPolicy.h"
#include "base/AnswerCorrections.h"

namespace {

std::atomic<bool> g_public{false};

// Held per thread, so a page written on one thread does not affect another. It keeps its value
// until WithholdOnPage is called again on the same thread.
thread_local bool t_withholdOnPage = false;

const char* const kPrivateAttributes[] = {"job-name", "job-originating-user-name"};

bool IsPrivate(const char* name)
{
    for (const char* attribute : kPrivateAttributes) {
        if (name != nullptr && strcmp(name, attribute) == 0) {
            return true;
        }
    }
    return false;
}

// The viewer of the requests a thread answers: a Get-Jobs answer asks once
// for every job, and a password check is slow. PAPPL serves each connection
// on a thread of its own, so only the credentials can change.
struct Viewer {
    pappl_client_t* client = nullptr;
    std::string authorization;
    ClientIdentity identity;
    bool administrator = false;
};

// The result refers to the thread's single Viewer, which a later call for another client or other
// credentials overwrites.
const Viewer& ViewerOf(pappl_client_t* client)
{
    thread_local Viewer viewer;
    const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    const std::string given = authorization != nullptr ? authorization : "";
    if (viewer.client != client || viewer.authorization != given) {
        viewer.client = client;
        viewer.authorization = given;
        viewer.identity = AccessPolicy::IdentityOf(client);
        viewer.administrator = AccessPolicy::IsAdministrator(viewer.identity);
    }
    return viewer;
}

// The private attributes of one event of a Get-Notifications answer, and
// the owner of the event's job.
struct EventNames {
    // Points into the answer's own attribute, which is itself a private one, so it must not be
    // read after that attribute is deleted.
    const char* owner = nullptr;
    std::vector<ipp_attribute_t*> names;
};

// The events of an answer: each a run of event-notification attributes,
// ended by a separator or by another group.
std::vector<EventNames> EventsOf(ipp_t* answer)
{
    std::vector<EventNames> events;
    bool inEvent = false;
    for (ipp_attribute_t* attribute = ippFirstAttribute(answer); attribute != nullptr;
         attribute = ippNextAttribute(answer)) {
        const char* name = ippGetName(attribute);
        // A separator has no name and so closes the event: two runs with a separator between them
        // give two entries, each with its own owner.
        if (name == nullptr || ippGetGroupTag(attribute) != IPP_TAG_EVENT_NOTIFICATION) {
            inEvent = false;
            continue;
        }
        if (!inEvent) {
            events.emplace_back();
            inEvent = true;
        }
        if (IsPrivate(name)) {
            events.back().names.push_back(attribute);
        }
        if (strcmp(name, "job-originating-user-name") == 0) {
            events.back().owner = ippGetString(attribute, 0, nullptr);
        }
    }
    return events;
}

}  // namespace

// An unknown value returns false and leaves the setting as it was.
bool JobPrivacy::Configure(const std::string& privateValues)
{
    if (privateValues != "default" && privateValues != "none") {
        return false;
    }
    g_public = privateValues == "none";
    return true;
}

// Without an owner to compare, as in an event that names none, the values are shown to
// administrators alone unless they are public.
bool JobPrivacy::MaySee(const ClientIdentity& viewer, bool administrator, const char* owner)
{
    if (g_public || administrator) {
        return true;
    }
    return viewer.Known() && owner != nullptr && viewer.user == owner;
}

bool JobPrivacy::ClientMaySee(pappl_client_t* client, pappl_job_t* job)
{
    // Asked before ViewerOf, which may have to check a password.
    if (g_public) {
        return true;
    }
    const Viewer& viewer = ViewerOf(client);
    return MaySee(viewer.identity, viewer.administrator, papplJobGetUsername(job));
}

// Attributes before the zero-based index first are left alone: with first at 10, numbers 0 to 9
// stay whatever their names. Deletion waits until the walk is over, as it would disturb the
// answer's current position.
void JobPrivacy::Withhold(ipp_t* answer, size_t first)
{
    std::vector<ipp_attribute_t*> hidden;
    size_t index = 0;
    for (ipp_attribute_t* attribute = ippFirstAttribute(answer); attribute != nullptr;
         attribute = ippNextAttribute(answer), ++index) {
        if (index >= first && IsPrivate(ippGetName(attribute))) {
            hidden.push_back(attribute);
        }
    }
    for (ipp_attribute_t* attribute : hidden) {
        ippDeleteAttribute(answer, attribute);
    }
}

void JobPrivacy::WithholdFromEvents(ipp_t* answer, const ClientIdentity& viewer, bool administrator)
{
    std::vector<ipp_attribute_t*> hidden;
    for (const EventNames& event : EventsOf(answer)) {
        if (!MaySee(viewer, administrator, event.owner)) {
            hidden.insert(hidden.end(), event.names.begin(), event.names.end());
        }
    }
    // Deleting starts after the last event has been judged, because the owners' names live in the
    // attributes being removed.
    for (ipp_attribute_t* attribute : hidden) {
        ippDeleteAttribute(answer, attribute);
    }
}

void JobPrivacy::WithholdFromEvents(pappl_client_t* client, ipp_t* answer)
{
    if (answer == nullptr || g_public) {
        return;
    }
    const Viewer& viewer = ViewerOf(client);
    WithholdFromEvents(answer, viewer.identity, viewer.administrator);
}

void JobPrivacy::WithholdOnPage(bool withhold)
{
    t_withholdOnPage = withhold;
}

void JobPrivacy::CopyJobAttributes(JobCopy copy, pappl_job_t* job, pappl_client_t* client, cups_array_t* ra)
{
    ipp_t* answer = papplClientGetResponse(client);
    // Counted before the copy, so that a refusal for this job removes nothing that the answer
    // already held, such as the names of the viewer's own jobs.
    const size_t first = AnswerCorrections::CountAttributes(answer);
    copy(job, client, ra);
    if (!ClientMaySee(client, job)) {
        Withhold(answer, first);
    }
}

// Does not look at the viewer itself: the code that writes the page has to set the flag beforehand
// on this thread.
const char* JobPrivacy::NameOnPage(JobText get, pappl_job_t* job)
{
    return t_withholdOnPage ? "Withheld" : get(job);
}
