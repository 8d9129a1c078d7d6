#pragma once
// Small utilities shared by the whole filter.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

// The job's cancel flag, one for the process: clear while the job runs, set
// for good once it is cancelled. The SIGTERM handler sets it and other threads
// (the status reader) read it, so it is a lock-free atomic: one store in the
// handler, async-signal-safe, and no data race between threads. The
// page loop, the status reader and the command channel test it afresh each
// time. It means "cancelled" only: a failed page is the page loop's own state.
class CancelFlag {
public:
    static void Set() noexcept { s_canceled = true; }
    static bool IsSet() noexcept { return s_canceled; }
    // The filter never clears the flag; programs that run several jobs in one
    // process (tests, fuzzers) start each job uncancelled with it.
    static void Clear() noexcept { s_canceled = false; }

private:
    // Constant-initialised: valid before any constructor runs, so a SIGTERM
    // that arrives while the program starts is kept.
    static inline std::atomic<bool> s_canceled{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "the SIGTERM handler needs a lock-free flag");
};

// A failure reason with up to three numbers filled in.
inline std::string Format(const char* fmt, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char text[160];
    snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}
