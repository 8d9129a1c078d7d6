/*
 * Finds out which system account stands behind an HTTP client, and whether its connection is local
 * and encrypted. A Basic Authorization header takes precedence: its name and password go through
 * PAM, and the outcome is final either way. Without one, a Unix-domain socket is asked for its
 * peer's uid, and a loopback TCP connection is looked up in the kernel's socket table by the
 * addresses of its two ends. A uid found by either socket route is then turned into a user name.
 */
#include "ClientIdentity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#ifdef CORVALE_HAVE_PAM
#include <security/pam_appl.h>
#endif

namespace {

// Empty when the lookup fails or the uid has no account. The name points into the local buffer, so
// it is returned as a string copy.
std::string UserName(uid_t uid)
{
    passwd entry;
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return "";
    }
    return found->pw_name;
}

bool UidOf(const std::string& user, uid_t* uid)
{
    passwd entry;
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    *uid = found->pw_uid;
    return true;
}

// An address as /proc/net/tcp spells it: the address's 32-bit words in host
// order as hex, a colon, the port in hex.
std::string ProcAddress(const http_addr_t& addr)
{
    char text[64];
    if (addr.addr.sa_family == AF_INET) {
        snprintf(text, sizeof text, "%08X:%04X", addr.ipv4.sin_addr.s_addr, ntohs(addr.ipv4.sin_port));
        return text;
    }
    std::string words;
    uint32_t word[4];
    memcpy(word, &addr.ipv6.sin6_addr, sizeof word);
    for (uint32_t w : word) {
        snprintf(text, sizeof text, "%08X", w);
        words += text;
    }
    snprintf(text, sizeof text, ":%04X", ntohs(addr.ipv6.sin6_port));
    return words + text;
}

bool FindOwner(const char* table, const std::string& local, const std::string& remote, uid_t* uid)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        // A line that ends before the uid column leaves -1 here and is passed over.
        long owner = -1;
        // The uid is the eighth field of a row: the two queue sizes are joined by a colon, as are
        // the timer and its expiry, so each pair reads as one word.
        fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> owner;
        // Both ends have to match, because many connections can share one of the two addresses.
        if (localAddress == local && remoteAddress == remote && owner >= 0) {
            *uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

// The uid is the one the kernel recorded for the other end of a Unix-domain socket, not something
// the client sent.
bool PeerCredentials(int fd, uid_t* uid)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    *uid = credentials.uid;
    return true;
}

// "user:password" of a Basic Authorization header; false for none.
bool BasicCredentials(http_t* http, std::string* user, std::string* password)
{
    const char* field = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    if (field == nullptr || strncmp(field, "Basic ", 6) != 0) {
        return false;
    }
    char decoded[1024];
    // One byte is held back for the terminator written below.
    int length = sizeof decoded - 1;
    httpDecode64_2(decoded, &length, field + 6);
    decoded[length < 0 ? 0 : length] = '\0';
    // Only the first colon separates, so a password may hold colons: "ann:a:b" gives user "ann"
    // and password "a:b". Text without a colon counts as no credentials.
    const char* colon = strchr(decoded, ':');
    if (colon == nullptr) {
        return false;
    }
    *user = std::string(decoded, static_cast<size_t>(colon - decoded));
    *password = colon + 1;
    return true;
}

#ifdef CORVALE_HAVE_PAM
// PAM conversation callback: each prompt is answered with the password passed as data. PAM frees
// the array and the strings in it, hence calloc and strdup; messages that are no prompt keep a
// null answer.
int AnswerWithPassword(int count, const pam_message** messages, pam_response** responses, void* data)
{
    auto* answers = static_cast<pam_response*>(calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (answers == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF || messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
            answers[i].resp = strdup(static_cast<const char*>(data));
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}
#endif

}  // namespace

// Needs both the right password and an account that may be used now, so an expired account is
// refused. A build without PAM refuses every password.
bool ClientIdentity::PasswordAccepted(const std::string& service, const std::string& user, const std::string& password)
{
#ifdef CORVALE_HAVE_PAM
    const pam_conv conversation = {AnswerWithPassword, const_cast<char*>(password.c_str())};
    pam_handle_t* pam = nullptr;
    if (pam_start(service.c_str(), user.c_str(), &conversation, &pam) != PAM_SUCCESS) {
        return false;
    }
    int status = pam_authenticate(pam, PAM_SILENT);
    if (status == PAM_SUCCESS) {
        status = pam_acct_mgmt(pam, PAM_SILENT);
    }
    pam_end(pam, status);
    return status == PAM_SUCCESS;
#else
    (void)service;
    (void)user;
    (void)password;
    return false;
#endif
}

bool ClientIdentity::LoopbackOwner(const http_addr_t& peer, const http_addr_t& local, uid_t* uid)
{
    // The client's socket is listed with its own address first.
    const char* table = peer.addr.sa_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    // The row wanted is the client's own, so the peer's address is matched as the local column and
    // ours as the remote one.
    return FindOwner(table, ProcAddress(peer), ProcAddress(local), uid);
}

ClientIdentity ClientIdentity::Of(pappl_client_t* client, const std::string& pamService)
{
    ClientIdentity identity;
    http_t* http = papplClientGetHTTP(client);
    http_addr_t* peer = httpGetAddress(http);
    const int family = peer != nullptr ? httpAddrFamily(peer) : AF_UNSPEC;
    identity.local = family == AF_LOCAL || (peer != nullptr && httpAddrLocalhost(peer));
    identity.encrypted = papplClientIsEncrypted(client);

    std::string user, password;
    if (BasicCredentials(http, &user, &password)) {
        // An account that PAM accepts but the user database does not list has no uid, and is
        // reported as a bad password too.
        if (PasswordAccepted(pamService, user, password) && UidOf(user, &identity.uid)) {
            identity.source = Source::Password;
            identity.user = user;
        } else {
            identity.source = Source::BadPassword;
        }
        // Returning here keeps a failed password from falling back to the identity of the socket's
        // owner.
        return identity;
    }
    uid_t uid = 0;
    if (family == AF_LOCAL && PeerCredentials(httpGetFd(http), &uid)) {
        identity.source = Source::PeerCredentials;
    } else if (identity.local) {
        http_addr_t local{};
        socklen_t length = sizeof local;
        if (getsockname(httpGetFd(http), &local.addr, &length) == 0 && LoopbackOwner(*peer, local, &uid)) {
            identity.source = Source::LoopbackSocket;
        }
    }
    // When no lookup succeeded uid is still 0, which is root, so it is copied only once a source
    // is set.
    if (identity.source != Source::None) {
        identity.uid = uid;
        identity.user = UserName(uid);
    }
    return identity;
}
