// The user behind a loopback connection, as the server finds it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "access/ClientIdentity.h"

namespace {

// Both ends of the connection live in this process, so the owner found for the client's end must
// be getuid(). With the socket listening before connect, one thread can play both sides.
TEST(ClientIdentityTest, TheOwnerOfALoopbackConnectionIsItsProcesssUser)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    // The port was left 0, so the kernel picked a free one at bind; reading the address back gives
    // connect the real port.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    http_addr_t peer{};
    http_addr_t local{};
    length = sizeof peer;
    ASSERT_EQ(getpeername(server, &peer.addr, &length), 0);
    // getpeername overwrote length with the size of the address it stored, so it is set to the
    // whole buffer again.
    length = sizeof local;
    ASSERT_EQ(getsockname(server, &local.addr, &length), 0);
    uid_t uid = 12345;
    ASSERT_TRUE(ClientIdentity::LoopbackOwner(peer, local, &uid));
    EXPECT_EQ(uid, getuid());
    // The server's own side is not the client's.
    uid_t none = 12345;
    EXPECT_FALSE(ClientIdentity::LoopbackOwner(local, local, &none));

    close(server);
    close(client);
    close(listener);
}

}  // namespace
