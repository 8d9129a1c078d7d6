#pragma once
// Who sends a request, as far as the server can know it:
//   - over the local socket, the peer's user (SO_PEERCRED);
//   - over TCP from a loopback address, the user owning the client's socket,
//     which the kernel tells (sock_diag, or else its list in /proc/net/tcp);
//   - with Basic credentials, the user they name once PAM accepts them (they
//     take the place of the two above, so that a local user can act as
//     another one who gives the password).
// A requesting-user-name is a claim and never an identity.

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>

struct ClientIdentity {
    enum class Source {
        None,
        PeerCredentials,
        LoopbackSocket,
        Password,
        BadPassword
    };
    Source source = Source::None;
    std::string user;
    uid_t uid = static_cast<uid_t>(-1);
    bool local = false;      // local socket or loopback address
    bool encrypted = false;  // TLS

    bool Known() const
    {
        return source == Source::PeerCredentials || source == Source::LoopbackSocket || source == Source::Password;
    }

    // The identity of a client's request; `pamService` checks passwords.
    static ClientIdentity Of(pappl_client_t* client, const std::string& pamService);
    // The uid owning the TCP socket connected from `peer` to `local`, both on
    // this host; false when the kernel lists none.
    static bool LoopbackOwner(const http_addr_t& peer, const http_addr_t& local, uid_t* uid);
    // Whether PAM accepts the user's password for the service (false where
    // the application is built without PAM).
    static bool PasswordAccepted(const std::string& service, const std::string& user, const std::string& password);
};
