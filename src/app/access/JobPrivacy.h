#pragma once
// Whose jobs a client may see by name. By default (as CUPS does) a job's
// name and owner are shown only to its owner and to administrators: IPP
// answers (Get-Jobs, Get-Job-Attributes, and every other answer that lists
// a job's attributes) leave job-name and job-originating-user-name out for
// anyone else, and the web pages' job lists show "Withheld" in their place.
// The events of a Get-Notifications answer (a job-created event names its
// job and owner) are read by whoever knows the subscription's number, so
// they are kept from anyone else the same way. The server option
// job-private-values=none shows them to everyone.
//
// PAPPL copies a job's attributes into an answer in
// _papplJobCopyAttributesNoLock and writes a job's row of a page with
// papplJobGetName and papplJobGetUsername; the application takes the place of
// the three (the seam in pappl/ hands them to CopyJobAttributes and
// NameOnPage), and puts its Get-Notifications answer right
// (WithholdFromEvents).

#include <pappl/pappl.h>

#include <string>

#include "access/ClientIdentity.h"

class JobPrivacy {
public:
    // "default" (names private) or "none" (names public); false for any
    // other value.
    static bool Configure(const std::string& privateValues);

    // Whether `viewer` may see the name and owner of a job owned by `owner`
    // (`administrator`: whether the viewer is one).
    static bool MaySee(const ClientIdentity& viewer, bool administrator, const char* owner);

    // Whether the client of the request being answered may see the job's
    // name and owner.
    static bool ClientMaySee(pappl_client_t* client, pappl_job_t* job);

    // Removes the job's private attributes from the attributes of `answer`
    // from its `first`-th on (0 is its first).
    static void Withhold(ipp_t* answer, size_t first);

    // Removes job-name and job-originating-user-name from each event of
    // `answer` (a Get-Notifications answer) whose job's owner `viewer` may not
    // see; the owner is the event's job-originating-user-name.
    static void WithholdFromEvents(ipp_t* answer, const ClientIdentity& viewer, bool administrator);
    // The same for the client of the request being answered.
    static void WithholdFromEvents(pappl_client_t* client, ipp_t* answer);

    // While set on a thread, the job names and owners it writes
    // into a page read "Withheld".
    static void WithholdOnPage(bool withhold);

    // PAPPL copies a job's attributes into an answer with `copy`; those of a
    // job the client may not see lose its name and owner.
    using JobCopy = void (*)(pappl_job_t*, pappl_client_t*, cups_array_t*);
    static void CopyJobAttributes(JobCopy copy, pappl_job_t* job, pappl_client_t* client, cups_array_t* ra);
    // PAPPL's pages write a job's name and owner with papplJobGetName and
    // papplJobGetUsername (`get`): "Withheld" while WithholdOnPage is set.
    using JobText = const char* (*)(pappl_job_t*);
    static const char* NameOnPage(JobText get, pappl_job_t* job);
};
