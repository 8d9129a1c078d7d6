#pragma once
// Who may do what, as CUPS has it by default:
//   - anyone who reaches the server may print and read printer and job
//     attributes;
//   - cancelling, holding or releasing a job is for the job's owner or an
//     administrator; adding a document to a job or closing it also for a
//     request that names the owner, as it goes on with the job's submission;
//   - administration (adding, changing and deleting printers, their defaults,
//     pausing, shutting down, and the web interface's forms) is for an
//     administrator: root, the user the server runs as, or a member of the
//     admin group.
// Requests are matched to users as ClientIdentity describes. A request that
// needs a user and names none, or a user without the right, from a local
// address is asked for credentials (401, Basic, checked by PAM); from
// another address credentials are only taken over TLS (426 without it).
//
// PAPPL 1.3 trusts every local-socket client and, without an authentication
// service, every loopback client, and with one it asks even for printing; so
// the application takes the place of PAPPL's two authorization checks (the
// seam in pappl/ hands them here): papplClientIsAuthorized (administration,
// web forms) and _papplPrinterIsAuthorized (printer and job operations). The
// printer page, whose forms PAPPL carries out for anyone, is the
// application's own (web/PrinterPages).

#include <pappl/pappl.h>

#include <string>

#include "access/ClientIdentity.h"

class AccessPolicy {
public:
    // The PAM service that checks passwords and the group of administrators;
    // set before the server runs.
    static void Configure(pappl_system_t* system, const std::string& pamService, const std::string& adminGroup);

    // HTTP_STATUS_CONTINUE when the client may administer the server.
    static http_status_t Administration(pappl_client_t* client);
    // HTTP_STATUS_CONTINUE when the client may do the printer or job
    // operation it asks for.
    static http_status_t PrinterOperation(pappl_client_t* client);
    // Whether the client may do the printer or job operation it asks for; on
    // refusal the answer is sent, as PAPPL's own check does.
    static bool AuthorizePrinterOperation(pappl_client_t* client);

    // Whether the user is an administrator.
    static bool IsAdministrator(const ClientIdentity& identity);

    // Who sends the client's request, passwords checked by the configured
    // service.
    static ClientIdentity IdentityOf(pappl_client_t* client);
};
