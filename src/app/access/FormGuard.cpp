#include "access/FormGuard.h"

#include <strings.h>

#include <cstring>

#include "access/AccessPolicy.h"

namespace {

// The host[:port] of an absolute URL such as "http://localhost:8000/path";
// empty for anything else.
std::string AuthorityOf(const char* url)
{
    const char* start = strstr(url, "://");
    if (start == nullptr) {
        return "";
    }
    start += 3;
    const char* end = start + strcspn(start, "/?#");
    const std::string authority(start, end);
    // Credentials in the URL are no part of the site.
    const size_t at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

bool Present(const char* value)
{
    return value != nullptr && *value != '\0';
}

// The user a token is bound to: the uid and name the server knows the client
// by, or nobody. A page writes a token into each of its forms; PAPPL serves
// each connection on a thread of its own, so only the credentials can change
// from one request of the thread to the next.
std::string UserKey(pappl_client_t* client)
{
    thread_local pappl_client_t* knownClient = nullptr;
    thread_local std::string knownCredentials;
    thread_local std::string knownKey;
    const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    const std::string credentials = authorization != nullptr ? authorization : "";
    if (client != knownClient || credentials != knownCredentials) {
        const ClientIdentity identity = AccessPolicy::IdentityOf(client);
        knownKey = identity.Known() ? std::to_string(identity.uid) + ":" + identity.user : "";
        knownClient = client;
        knownCredentials = credentials;
    }
    return knownKey;
}

std::string TokenFor(pappl_client_t* client)
{
    char sessionKey[65] = "";
    papplSystemGetSessionKey(papplClientGetSystem(client), sessionKey, sizeof(sessionKey));
    const char* hostName = papplClientGetHostName(client);
    return FormGuard::Token(sessionKey, UserKey(client), hostName != nullptr ? hostName : "");
}

}  // namespace

bool FormGuard::SameSite(const char* host, const char* origin, const char* referer)
{
    const char* named = Present(origin) ? origin : referer;
    if (!Present(named)) {
        return true;
    }
    // "null" (a sandboxed or local page) and anything that is no URL name no
    // site of this server.
    const std::string authority = AuthorityOf(named);
    return Present(host) && !authority.empty() && strcasecmp(authority.c_str(), host) == 0;
}

std::string FormGuard::Token(const std::string& sessionKey, const std::string& userKey, const std::string& hostName)
{
    const std::string data = sessionKey + ":" + userKey + ":" + hostName;
    unsigned char sum[32];
    const ssize_t length = cupsHashData("sha2-256", data.data(), data.size(), sum, sizeof(sum));
    if (length <= 0) {
        return "";
    }
    char text[65];
    cupsHashString(sum, static_cast<size_t>(length), text, sizeof(text));
    return text;
}

// PAPPL puts this token into every form it writes.
char* FormGuard::CopyToken(pappl_client_t* client, char* buffer, size_t bufsize)
{
    if (client == nullptr || buffer == nullptr || bufsize < 65) {
        if (buffer != nullptr && bufsize > 0) {
            *buffer = '\0';
        }
        return nullptr;
    }
    snprintf(buffer, bufsize, "%s", TokenFor(client).c_str());
    return buffer;
}

// PAPPL and the application check every form sent here before acting on it.
bool FormGuard::IsValidForm(pappl_client_t* client, int num_form, cups_option_t* form)
{
    if (client == nullptr) {
        return false;
    }
    http_t* http = papplClientGetHTTP(client);
    if (!SameSite(httpGetField(http, HTTP_FIELD_HOST), httpGetField(http, HTTP_FIELD_ORIGIN),
                  httpGetField(http, HTTP_FIELD_REFERER))) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Form refused: sent from another site (Origin '%s', Referer '%s').",
                       httpGetField(http, HTTP_FIELD_ORIGIN), httpGetField(http, HTTP_FIELD_REFERER));
        return false;
    }
    const char* session = cupsGetOption("session", num_form, form);
    const std::string expected = TokenFor(client);
    return session != nullptr && !expected.empty() && expected == session;
}
