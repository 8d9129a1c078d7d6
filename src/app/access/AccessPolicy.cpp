/*
 * Decides whether a client's request may go ahead, answering with an HTTP status where
 * HTTP_STATUS_CONTINUE means yes. Both checks take the user from ClientIdentity::Of and compare it
 * with the job's owner or the administrator rule, and a known or unknown user without the right
 * ends in Refusal, which picks the status. The PAM service and the admin group sit in one
 * process-wide Settings object that Configure writes and the checks read without a lock, so
 * Configure has to finish before client threads start.
 */
#include "access/AccessPolicy.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include <vector>

namespace {

struct Settings {
    std::string pamService = "corvale-printer-app";
    std::string adminGroup = "lpadmin";
};

// The object is built on first use, so its defaults hold until Configure replaces them.
Settings& Current()
{
    static Settings settings;
    return settings;
}

// Reentrant look-ups: client threads ask at the same time.
bool InGroup(const std::string& user, const std::string& group)
{
    std::vector<char> buffer(16384);
    struct group groupEntry;
    struct group* found = nullptr;
    // An unknown name is no error for these calls: they return 0 and leave the result pointer
    // null, so both are tested.
    if (getgrnam_r(group.c_str(), &groupEntry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    // One buffer serves both look-ups. The number is taken here, and no string of groupEntry is
    // read once getpwnam_r has overwritten the buffer.
    const gid_t wanted = found->gr_gid;
    passwd account;
    passwd* foundUser = nullptr;
    if (getpwnam_r(user.c_str(), &account, buffer.data(), buffer.size(), &foundUser) != 0 || foundUser == nullptr) {
        return false;
    }
    if (account.pw_gid == wanted) {
        return true;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // With too small an array the call returns -1 and sets count to the size needed: for a user in
    // 100 groups the first call fails at 64, the array grows to 100 and the second call fills it.
    if (getgrouplist(user.c_str(), account.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.c_str(), account.pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == wanted) {
            return true;
        }
    }
    return false;
}

// What a request without the right user is answered.
http_status_t AskForUser(const ClientIdentity& identity)
{
    if (!identity.local && !identity.encrypted) {
        return HTTP_STATUS_UPGRADE_REQUIRED;
    }
    return HTTP_STATUS_UNAUTHORIZED;
}

http_status_t Refusal(const ClientIdentity& identity)
{
    // Someone who gave a password is told no; anyone else may still give one.
    return identity.source == ClientIdentity::Source::Password ? HTTP_STATUS_FORBIDDEN : AskForUser(identity);
}

// An operation in neither this list nor NeedsAdministrator's is let through for everyone by
// PrinterOperation, so a new owner-only operation has to be added here.
bool NeedsOwner(ipp_op_t operation)
{
    switch (operation) {
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_SEND_DOCUMENT:
        return true;
    default:
        return false;
    }
}

// Adding a document to a job or closing it goes on with the submission that
// Create-Job began, which anyone may do: the request that names the job's
// owner may, as the CUPS ipp backend does as its own user for any job.
bool ContinuesSubmission(pappl_client_t* client, const char* owner)
{
    const ipp_op_t operation = papplClientGetOperation(client);
    if (operation != IPP_OP_SEND_DOCUMENT && operation != IPP_OP_CLOSE_JOB) {
        return false;
    }
    ipp_attribute_t* named = ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    const char* name = ippGetString(named, 0, nullptr);
    return owner != nullptr && name != nullptr && strcmp(owner, name) == 0;
}

bool NeedsAdministrator(ipp_op_t operation)
{
    return operation == IPP_OP_DISABLE_PRINTER || operation == IPP_OP_ENABLE_PRINTER ||
           operation == IPP_OP_CANCEL_CURRENT_JOB;
}

}  // namespace

void AccessPolicy::Configure(pappl_system_t* system, const std::string& pamService, const std::string& adminGroup)
{
    Current().pamService = pamService;
    Current().adminGroup = adminGroup;
    papplSystemSetAdminGroup(system, adminGroup.c_str());
    // With an authentication callback PAPPL's web forms ask
    // papplClientIsAuthorized (without one they let everybody in) and its
    // 401 answers ask for Basic credentials.
    papplSystemSetAuthCallback(
        system, "Basic",
        [](pappl_client_t* client, const char*, gid_t, void*) { return AccessPolicy::Administration(client); },
        nullptr);
}

// Known() comes first because an identity without a source carries no real user. The group look-up
// comes last, as it has to search the account databases.
bool AccessPolicy::IsAdministrator(const ClientIdentity& identity)
{
    return identity.Known() &&
           (identity.uid == 0 || identity.uid == geteuid() || InGroup(identity.user, Current().adminGroup));
}

ClientIdentity AccessPolicy::IdentityOf(pappl_client_t* client)
{
    return ClientIdentity::Of(client, Current().pamService);
}

http_status_t AccessPolicy::Administration(pappl_client_t* client)
{
    const ClientIdentity identity = ClientIdentity::Of(client, Current().pamService);
    // Tested before the rights, because Of does not read a password sent in clear: a 401 here
    // would ask for one that could not count.
    if (!identity.local && !identity.encrypted) {
        return HTTP_STATUS_UPGRADE_REQUIRED;
    }
    if (!IsAdministrator(identity)) {
        return Refusal(identity);
    }
    papplClientSetUsername(client, identity.user.c_str());
    return HTTP_STATUS_CONTINUE;
}

http_status_t AccessPolicy::PrinterOperation(pappl_client_t* client)
{
    const ipp_op_t operation = papplClientGetOperation(client);
    if (NeedsAdministrator(operation)) {
        return Administration(client);
    }
    // The tests that need no identity come first, since finding the identity can mean a slow PAM
    // check.
    pappl_job_t* job = papplClientGetJob(client);
    if (!NeedsOwner(operation) || job == nullptr) {
        return HTTP_STATUS_CONTINUE;
    }
    const char* owner = papplJobGetUsername(job);
    if (ContinuesSubmission(client, owner)) {
        return HTTP_STATUS_CONTINUE;
    }
    const ClientIdentity identity = ClientIdentity::Of(client, Current().pamService);
    if (!identity.local && !identity.encrypted) {
        return HTTP_STATUS_UPGRADE_REQUIRED;
    }
    const bool isOwner = identity.Known() && owner != nullptr && identity.user == owner;
    if (!isOwner && !IsAdministrator(identity)) {
        return Refusal(identity);
    }
    papplClientSetUsername(client, identity.user.c_str());
    return HTTP_STATUS_CONTINUE;
}

// On false the response has already been sent, so the caller must stop without sending another.
bool AccessPolicy::AuthorizePrinterOperation(pappl_client_t* client)
{
    const http_status_t status = PrinterOperation(client);
    if (status == HTTP_STATUS_CONTINUE) {
        return true;
    }
    papplClientRespond(client, status, nullptr, nullptr, 0, 0);
    return false;
}
