/*
 * Works out which system user stands behind a client's connection. Basic credentials come first
 * where the connection is local or encrypted, and they settle the matter whether PAM accepts them
 * or not. Without them the kernel is asked: for the peer of a local socket, or for the owner of
 * the client's end of a loopback TCP connection, first over netlink and then in the /proc tables.
 * The look-ups report failure by returning false, and an identity whose source stays None keeps an
 * empty user and the uid -1.
 */
#include "access/ClientIdentity.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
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

// An empty result means that the uid has no account entry. Of keeps the uid even then, so a known
// identity can have an empty user name.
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

// Writes the uid on success alone, so Of's identity keeps -1 when the account is not found.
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
    // Each word is treated like an IPv4 address, so ::1 ends in "01000000" on a little-endian
    // machine.
    for (uint32_t w : word) {
        snprintf(text, sizeof text, "%08X", w);
        words += text;
    }
    snprintf(text, sizeof text, ":%04X", ntohs(addr.ipv6.sin6_port));
    return words + text;
}

bool FindOwner(const char* table, const std::string& local, const std::string& remote, uid_t* uid)
{
    // A table that cannot be opened makes the reads fail, and the search ends in false.
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        // The uid is the eighth column, and the seven before it are read to reach it. A line that
        // ends early leaves -1 here and is passed over.
        long owner = -1;
        fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> owner;
        if (localAddress == local && remoteAddress == remote && owner >= 0) {
            *uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

// The kernel's own look-up of one TCP socket by its addresses (sock_diag):
// one question, where the table in /proc lists every socket of the host.
bool AskKernel(const http_addr_t& peer, const http_addr_t& local, uid_t* uid)
{
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return false;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without the dump flag the kernel looks up the one socket described instead of listing many.
    question.header.nlmsg_flags = NLM_F_REQUEST;
    inet_diag_req_v2& request = question.request;
    request.sdiag_family = static_cast<__u8>(peer.addr.sa_family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0U;
    // No cookie is known for the socket, so the kernel has to match it by its addresses and ports
    // alone.
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The client's socket: its own address first.
    if (peer.addr.sa_family == AF_INET) {
        // Ports and addresses are copied as they are, since both structures hold them in network
        // order. Peer and local must not change places: the other way round the question would
        // describe the server's end and yield the server's own user.
        request.id.idiag_sport = peer.ipv4.sin_port;
        request.id.idiag_dport = local.ipv4.sin_port;
        memcpy(request.id.idiag_src, &peer.ipv4.sin_addr, sizeof peer.ipv4.sin_addr);
        memcpy(request.id.idiag_dst, &local.ipv4.sin_addr, sizeof local.ipv4.sin_addr);
    } else {
        request.id.idiag_sport = peer.ipv6.sin6_port;
        request.id.idiag_dport = local.ipv6.sin6_port;
        memcpy(request.id.idiag_src, &peer.ipv6.sin6_addr, sizeof peer.ipv6.sin6_addr);
        memcpy(request.id.idiag_dst, &local.ipv6.sin6_addr, sizeof local.ipv6.sin6_addr);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (sendto(fd, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof question)) {
        // The buffer is aligned because it is read in place as a netlink header.
        alignas(nlmsghdr) char answer[8192];
        const ssize_t got = recv(fd, answer, sizeof answer, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        // A refused question comes back as an error message of another type. It fails this test,
        // and LoopbackOwner goes on to the /proc table.
        if (got > 0 && NLMSG_OK(header, static_cast<unsigned>(got)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            // The kernel answers with a listening socket where no connection
            // has these addresses: only a connection to the server counts.
            const int kListening = 10;
            found = message->idiag_state != kListening && message->id.idiag_dport == request.id.idiag_dport;
            *uid = found ? message->idiag_uid : *uid;
        }
    }
    close(fd);
    return found;
}

// The kernel recorded these credentials when the peer connected, so they do not follow a later
// change of user in that process.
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
    // One byte is held back for the terminator, because the decoded data is searched as a C
    // string.
    int length = sizeof decoded - 1;
    httpDecode64_2(decoded, &length, field + 6);
    decoded[length < 0 ? 0 : length] = '\0';
    // The first colon divides the two, so a password may contain colons: "ann:a:b" gives the user
    // "ann" and the password "a:b".
    const char* colon = strchr(decoded, ':');
    if (colon == nullptr) {
        return false;
    }
    *user = std::string(decoded, static_cast<size_t>(colon - decoded));
    *password = colon + 1;
    return true;
}

#ifdef CORVALE_HAVE_PAM
// PAM calls this during authentication and releases the answers with free(), hence calloc and
// strdup. Messages that are no prompts keep the null response that calloc gave them.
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

bool ClientIdentity::PasswordAccepted(const std::string& service, const std::string& user, const std::string& password)
{
#ifdef CORVALE_HAVE_PAM
    const pam_conv conversation = {AnswerWithPassword, const_cast<char*>(password.c_str())};
    pam_handle_t* pam = nullptr;
    if (pam_start(service.c_str(), user.c_str(), &conversation, &pam) != PAM_SUCCESS) {
        return false;
    }
    int status = pam_authenticate(pam, PAM_SILENT);
    // A right password is not enough: the account check can still turn down a user, for instance
    // one whose account has expired.
    if (status == PAM_SUCCESS) {
        status = pam_acct_mgmt(pam, PAM_SILENT);
    }
    // Needed after each successful pam_start, whatever the outcome, to release the handle.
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
    if (AskKernel(peer, local, uid)) {
        return true;
    }
    // The client's socket is listed with its own address first.
    const char* table = peer.addr.sa_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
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

    // A password sent in clear from the network is not looked at.
    std::string user, password;
    if ((identity.local || identity.encrypted) && BasicCredentials(http, &user, &password)) {
        // The account must also exist here, since the rights are later judged by its uid.
        if (PasswordAccepted(pamService, user, password) && UidOf(user, &identity.uid)) {
            identity.source = Source::Password;
            identity.user = user;
        } else {
            // A wrong password does not fall back to the socket's owner. Known() is false for this
            // source, so the request counts as coming from nobody.
            identity.source = Source::BadPassword;
        }
        return identity;
    }
    // Zero is root's number, so this variable is copied into the identity only once a source has
    // been set.
    uid_t uid = 0;
    if (family == AF_LOCAL && PeerCredentials(httpGetFd(http), &uid)) {
        identity.source = Source::PeerCredentials;
    } else if (identity.local) {
        http_addr_t local{};
        socklen_t length = sizeof local;
        // The server's end of the connection is needed too, as the client's address and port alone
        // do not identify one connection.
        if (getsockname(httpGetFd(http), &local.addr, &length) == 0 && LoopbackOwner(*peer, local, &uid)) {
            identity.source = Source::LoopbackSocket;
        }
    }
    if (identity.source != Source::None) {
        identity.uid = uid;
        identity.user = UserName(uid);
    }
    return identity;
}
