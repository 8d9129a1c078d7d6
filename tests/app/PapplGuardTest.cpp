// The start-up guard: the server refuses to start, before it listens, with a
// PAPPL library of another release or one whose calls bypass a function the
// application replaces; and the release named by a Server header.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pappl/pappl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "Files.h"
#include "AppServer.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "pappl/Guard.h"

namespace {

// The libpappl this test process runs with: the one the build linked.
std::string LoadedPapplPath()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&papplSystemCreate), &info);
    return info.dli_fname != nullptr ? info.dli_fname : "";
}

// Replaces every occurrence of `from` by `to` (same length); how many there were.
int ReplaceAll(std::string* bytes, const std::string& from, const std::string& to)
{
    int count = 0;
    for (size_t at = bytes->find(from); at != std::string::npos; at = bytes->find(from, at + to.size())) {
        bytes->replace(at, from.size(), to);
        ++count;
    }
    return count;
}

// The hash of the GNU symbol hash table.
uint32_t GnuHash(const std::string& name)
{
    uint32_t hash = 5381;
    for (unsigned char c : name) {
        hash = hash * 33 + c;
    }
    return hash;
}

// Another name of the same length and GNU hash: the library still loads and
// binds its own calls to the renamed function, which no longer carries the
// name the application replaces.
std::string SameHashName(const std::string& name)
{
    std::string renamed = name;
    renamed[renamed.size() - 2] += 1;
    renamed[renamed.size() - 1] -= 33;
    return renamed;
}

struct StartAttempt {
    testsupport::ChildExit exit;
    bool listened = false;
    std::string console;
};

// Starts the server with the libpappl of `libraryDir` and waits up to fifteen
// seconds for its end, trying its port meanwhile.
StartAttempt StartServerWith(const testsupport::TempDir& dir, const std::string& libraryDir)
{
    const int port = FreeLocalPort();
    testsupport::ChildSetup setup;
    setup.program = APP_EXE;
    setup.argv = {"corvale-printer-app",
                  "server",
                  "-o",
                  "server-port=" + std::to_string(port),
                  "-o",
                  "listen-hostname=localhost",
                  "-o",
                  "state-file=" + dir.file("state"),
                  "-o",
                  "spool-directory=" + dir.path(),
                  "-o",
                  "log-file=" + dir.file("server.log"),
                  "-o",
                  "socket=" + dir.file("server.sock")};
    setup.setEnv = {{"LD_LIBRARY_PATH", libraryDir}, {"CORVALE_PPD_DIR", PPD_DIR}};
    setup.descriptors = {testsupport::ChildDescriptor::File(0, "/dev/null", O_RDONLY),
                         testsupport::ChildDescriptor::File(1, dir.file("server.out"), O_WRONLY | O_CREAT | O_APPEND),
                         testsupport::ChildDescriptor::File(2, dir.file("server.out"), O_WRONLY | O_CREAT | O_APPEND)};
    StartAttempt attempt;
    testsupport::ChildProcess server(setup);
    for (int waited = 0; waited < 15000 && !server.Ended(); waited += 20) {
        attempt.listened = attempt.listened || Connects(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (server.Ended()) {
        attempt.exit = server.Wait();
    }
    attempt.console = testsupport::ReadFile(dir.file("server.out"));
    return attempt;
}

TEST(PapplGuardTest, ServerRefusesAnotherReleaseOrABypassedReplacementBeforeListening)
{
    const std::string original = testsupport::ReadFile(LoadedPapplPath());
    ASSERT_FALSE(original.empty()) << LoadedPapplPath();
    const std::string replaced = "_papplPrinterCheckJobs";
    ASSERT_EQ(GnuHash(SameHashName(replaced)), GnuHash(replaced));

    const struct {
        const char* what;
        std::function<int(std::string*)> patch;
        const char* problems;
    } cases[] = {
        {"release 1.3.2", [](std::string* bytes) { return ReplaceAll(bytes, "PAPPL/1.3.1 ", "PAPPL/1.3.2 "); },
         "  the PAPPL library is release 1.3.2, not 1.3.1\n"},
        {"replaced function renamed",
         [&](std::string* bytes) {
             return ReplaceAll(bytes, std::string(1, '\0') + replaced + '\0',
                               std::string(1, '\0') + SameHashName(replaced) + '\0');
         },
         "  _papplPrinterCheckJobs: libpappl has no definition of it\n"
         "  _papplPrinterCheckJobs: libpappl does not reach it through its symbol table (no JUMP_SLOT or GLOB_DAT "
         "relocation): its calls would bypass the application\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("cvcp_guard");
        std::string bytes = original;
        ASSERT_GE(c.patch(&bytes), 1);
        std::ofstream(dir.file("libpappl.so.1"), std::ios::binary) << bytes;

        const StartAttempt attempt = StartServerWith(dir, dir.path());
        EXPECT_TRUE(attempt.exit.ended && attempt.exit.exited && attempt.exit.code == 1)
            << "ended " << attempt.exit.ended << " code " << attempt.exit.code << "\n"
            << attempt.console;
        EXPECT_FALSE(attempt.listened);
        EXPECT_EQ(attempt.console, "corvale-printer-app: not started: " + dir.file("libpappl.so.1") +
                                       " does not fit this build:\n" + c.problems +
                                       "This build needs PAPPL 1.3.1: install the Debian package libpappl1, "
                                       "version 1.3.1.\n");
    }
}

TEST(PapplGuardTest, ServerHeaderNamesTheRelease)
{
    const struct {
        const char* header;
        const char* problem;
    } cases[] = {
        {"Unknown PAPPL/1.3.1 CUPS IPP/2.0", ""},
        {"corvale-printer-app/1.0.0 PAPPL/1.3.1 CUPS IPP/2.0", ""},
        {"Unknown PAPPL/1.3.10 CUPS IPP/2.0", "the PAPPL library is release 1.3.10, not 1.3.1"},
        {"Unknown PAPPL/1.4.0 CUPS IPP/2.0", "the PAPPL library is release 1.4.0, not 1.3.1"},
        {"CUPS/2.4 IPP/2.0", "the PAPPL library names no release (Server header \"CUPS/2.4 IPP/2.0\")"},
        {nullptr, "the PAPPL library names no release (Server header \"\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PapplGuard::VersionProblem(c.header), c.problem) << (c.header != nullptr ? c.header : "null");
    }
    // The linked library's own header text names the release the build asked for.
    EXPECT_EQ(PapplGuard::VersionProblem(PapplGuard::BuiltInServerHeader().c_str()), "")
        << PapplGuard::BuiltInServerHeader();
}

}  // namespace
