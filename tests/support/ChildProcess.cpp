/*
 * Starts a program with fork and execve and reports how it ended. The constructor prepares
 * arguments, environment and descriptor slots in the parent; the child then just rearranges
 * descriptors and signals before it becomes the program. m_pid carries the state: positive while
 * there is a child to signal or reap, -1 after Wait or a failed fork.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Descriptors are moved through this range on their way to their targets, so
// that a source never collides with another descriptor's target.
const int kParkedFirst = 64;
const int kHighestClosed = 255;

// Tests an entry's name, without its value, against the patterns: "LC_*" matches "LC_ALL=C", while
// "LC" matches just a variable of exactly that name.
bool Removed(const std::string& entry, const std::vector<std::string>& unset)
{
    const std::string name = entry.substr(0, entry.find('='));
    for (const std::string& pattern : unset) {
        const bool prefix = !pattern.empty() && pattern.back() == '*';
        if (prefix ? name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0 : name == pattern) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ChildEnvironment(const ChildSetup& setup)
{
    std::vector<std::string> env;
    for (char** var = environ; *var != nullptr; ++var) {
        const std::string entry(*var);
        // Inherited values of variables in setEnv are left out, so the new value is not preceded
        // by an old one. A name in both setEnv and unsetEnv ends up set.
        if (!Removed(entry, setup.unsetEnv) && setup.setEnv.count(entry.substr(0, entry.find('='))) == 0) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : setup.setEnv) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// The pointers refer into the strings, so the vector must stay alive and unchanged until execve.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    // execve finds the end of both arrays by a null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

bool IsTarget(const ChildSetup& setup, int fd)
{
    for (const ChildDescriptor& d : setup.descriptors) {
        if (d.target == fd) {
            return true;
        }
    }
    return false;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeProgram(const ChildSetup& setup, std::vector<int>& parked, char* const* argv, char* const* envp)
{
    // All sources are copied to 64 or above before a target is written. Swapping descriptors 0 and
    // 1 directly would overwrite the second source with the first dup2.
    for (size_t i = 0; i < setup.descriptors.size(); ++i) {
        const ChildDescriptor& d = setup.descriptors[i];
        const int source = d.path.empty() ? d.fd : open(d.path.c_str(), d.flags, 0644);
        parked[i] = source < 0 ? -1 : fcntl(source, F_DUPFD, kParkedFirst);
        if (parked[i] < 0) {
            _exit(126);
        }
        // Only a descriptor opened here is closed; one passed in by number may serve several
        // targets.
        if (!d.path.empty()) {
            close(source);
        }
    }
    for (size_t i = 0; i < setup.descriptors.size(); ++i) {
        if (dup2(parked[i], setup.descriptors[i].target) < 0) {
            _exit(126);
        }
    }
    // A parked copy left open would pass to the program, and an extra write end of a pipe keeps
    // its reader from seeing end of file.
    for (int fd : parked) {
        close(fd);
    }
    for (int fd : setup.closed) {
        close(fd);
    }
    if (setup.closeFrom >= 0) {
        for (int fd = setup.closeFrom; fd <= kHighestClosed; ++fd) {
            if (!IsTarget(setup, fd)) {
                close(fd);
            }
        }
    }
    if (setup.sigtermPending) {
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        // Blocking comes first, or the signal could end the child here. The mask and the pending
        // signal both survive execve.
        sigprocmask(SIG_BLOCK, &terminate, nullptr);
        kill(getpid(), SIGTERM);
    }
    execve(setup.program.c_str(), argv, envp);
    // Reached only when execve fails. _exit leaves the stdio buffers copied from the parent
    // unflushed.
    _exit(127);
}

}  // namespace

ChildDescriptor ChildDescriptor::File(int target, const std::string& path, int flags)
{
    ChildDescriptor d;
    d.target = target;
    d.path = path;
    d.flags = flags;
    return d;
}

ChildDescriptor ChildDescriptor::From(int target, int fd)
{
    ChildDescriptor d;
    d.target = target;
    d.fd = fd;
    return d;
}

ChildProcess::ChildProcess(const ChildSetup& setup)
{
    // Everything the child needs is made before the fork: a child of a
    // threaded test program may not allocate.
    std::vector<std::string> args = setup.argv;
    std::vector<char*> argv = Pointers(args);
    std::vector<std::string> env = ChildEnvironment(setup);
    std::vector<char*> envp = Pointers(env);
    std::vector<int> parked(setup.descriptors.size(), -1);
    m_pid = fork();
    if (m_pid == 0) {
        BecomeProgram(setup, parked, argv.data(), envp.data());
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

ChildExit ChildProcess::Run(const ChildSetup& setup)
{
    return ChildProcess(setup).Wait();
}

bool ChildProcess::Ended() const
{
    if (m_pid <= 0) {
        return true;
    }
    siginfo_t info{};
    // WNOWAIT leaves the child for Wait to collect. With WNOHANG, si_pid stays 0 while it runs; a
    // failing waitid counts as ended.
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

void ChildProcess::Signal(int sig) const
{
    if (m_pid > 0) {
        kill(m_pid, sig);
    }
}

ChildExit ChildProcess::Wait()
{
    ChildExit result;
    int status = 0;
    if (m_pid > 0 && wait4(m_pid, &status, 0, &result.usage) == m_pid) {
        result.ended = true;
        result.exited = WIFEXITED(status);
        result.code = result.exited ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Once reaped, the number may be given to another process, so Signal and the destructor must
    // no longer use it.
    m_pid = -1;
    return result;
}

}  // namespace testsupport
