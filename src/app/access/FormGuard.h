#pragma once
// Web forms that another site cannot send on a user's behalf:
//   - each form carries a token made from the server's secret session key and
//     the user the request comes from (ClientIdentity), so a token read by
//     one user is worth nothing to another, and a page of another site,
//     which cannot read the user's pages, has none;
//   - a form whose request names another site as its Origin (or, without
//     one, as its Referer) is refused whatever its token. A request that
//     names neither (a program rather than a browser) is judged by its token.
//
// PAPPL 1.3 makes one token for every client of a host and checks forms
// against it in papplClientGetCSRFToken and papplClientIsValidForm, which
// every form of its pages and of the application's goes through; the
// application takes the place of both (the seam in pappl/ hands them to
// CopyToken and IsValidForm).

#include <pappl/pappl.h>

#include <string>

class FormGuard {
public:
    // Whether a form request to the server named `host` (its Host header)
    // comes from a page of the server itself, as its `origin` and `referer`
    // headers (empty or null where absent) tell.
    static bool SameSite(const char* host, const char* origin, const char* referer);

    // The token for the forms of a user (`userKey`, empty for a client the
    // server does not know) on host `hostName`, made with the server's
    // `sessionKey`.
    static std::string Token(const std::string& sessionKey, const std::string& userKey, const std::string& hostName);

    // The token of the client's user into `buffer` (65 bytes at least), as
    // PAPPL puts it into every form it writes; null when it does not fit.
    static char* CopyToken(pappl_client_t* client, char* buffer, size_t bufsize);
    // Whether a posted form comes from this server's page, with its user's token.
    static bool IsValidForm(pappl_client_t* client, int num_form, cups_option_t* form);
};
