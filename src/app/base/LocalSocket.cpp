/*
 * Settles one socket path for server and sub-commands: TakeOption has to run first, because Path
 * and then Connect read what it leaves in g_path.
 */
#include "base/LocalSocket.h"

#include <dlfcn.h>
#include <pappl/pappl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

std::string g_path;

const char* const kPrefix = "socket=";

// PAPPL's place for the socket.
std::string PapplPath(const std::string& baseName, unsigned uid)
{
    if (uid == 0) {
        return "/run/" + baseName + ".sock";
    }
    return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(uid) + ".sock";
}

}  // namespace

void LocalSocket::TakeOption(int* argc, char* argv[])
{
    // Kept arguments slide down over the removed ones: app -o socket=/tmp/a server becomes app
    // server, with a count of 2. If the option is repeated, the last path wins.
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* value = nullptr;
        int used = 1;
        if (strcmp(argv[i], "-o") == 0 && i + 1 < *argc && strncmp(argv[i + 1], kPrefix, strlen(kPrefix)) == 0) {
            value = argv[i + 1] + strlen(kPrefix);
            used = 2;
        } else if (strncmp(argv[i], "-osocket=", 9) == 0) {
            value = argv[i] + 9;
        }
        if (value != nullptr) {
            g_path = value;
            i += used - 1;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    *argc = kept;
}

std::string LocalSocket::Path(const std::string& baseName, unsigned uid)
{
    return g_path.empty() ? PapplPath(baseName, uid) : g_path;
}

http_t* LocalSocket::Connect(const std::string& baseName)
{
    // The caller's own server is tried before root's. With a path from the option, both rounds try
    // that same path, each for up to 30 seconds.
    for (uid_t uid : {getuid(), static_cast<uid_t>(0)}) {
        if (http_t* http = httpConnect2(Path(baseName, uid).c_str(), 0, nullptr, AF_UNSPEC,
                                        HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr)) {
            return http;
        }
    }
    return nullptr;
}
