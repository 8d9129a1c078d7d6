#pragma once
// A program run as a child process the way CUPS runs a filter or a backend:
// chosen descriptors (files or this process's pipe ends), a changed
// environment, arguments without a shell in between.

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Where one descriptor of the child comes from: a file the child opens, or a
// descriptor of this process.
struct ChildDescriptor {
    int target = -1;
    std::string path;  // opened with `flags` (mode 0644 when created) unless empty
    int flags = 0;
    int fd = -1;  // used when path is empty

    static ChildDescriptor File(int target, const std::string& path, int flags);
    static ChildDescriptor From(int target, int fd);
};

struct ChildSetup {
    std::string program;            // the executable's path
    std::vector<std::string> argv;  // argv[0] included
    std::vector<ChildDescriptor> descriptors;
    std::vector<int> closed;  // descriptors the child finds closed
    int closeFrom = -1;       // closes every other descriptor from this one up to 255
    std::map<std::string, std::string> setEnv;
    // Variables removed from the environment; a name ending in '*' removes
    // every variable whose name starts with what comes before it.
    std::vector<std::string> unsetEnv;
    // The child receives SIGTERM before the program's own code runs: the signal
    // is held blocked and pending across exec.
    bool sigtermPending = false;
};

struct ChildExit {
    bool ended = false;   // false: never started, or the wait failed
    bool exited = false;  // ended by exit; otherwise by `signal`
    int code = -1;        // exit status when exited
    int signal = 0;
    rusage usage{};  // the child's CPU time and peak resident memory

    bool Succeeded() const { return ended && exited && code == 0; }
};

class ChildProcess {
public:
    // Starts the program. A child that cannot set up its descriptors exits
    // with 126, one that cannot run the program with 127.
    explicit ChildProcess(const ChildSetup& setup);
    // A child not waited for is killed (SIGKILL) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program and waits for its end.
    static ChildExit Run(const ChildSetup& setup);

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // True once the child has ended; it is not reaped, Wait() still reports it.
    bool Ended() const;
    void Signal(int sig) const;
    ChildExit Wait();

private:
    pid_t m_pid = -1;
};

}  // namespace testsupport
