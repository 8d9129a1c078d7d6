#pragma once
// The server's side of the render-document child (RenderCommand.h): starts
// the application's own executable again (fork and exec through posix_spawn,
// safe in the multithreaded server) with the document's file as its standard
// input, reads the pages it writes within the wall-clock limit of
// RenderLimits.h, and reaps it, killing it first when the server no longer
// waits for it.

#include <sys/types.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <utility>

class RenderChild {
public:
    struct Request {
        std::string format;
        unsigned resolution = 0;  // dpi of the rendered pages
        unsigned cardWidth = 0;   // the card in pixels at that resolution
        unsigned cardHeight = 0;
        unsigned firstPage = 1;  // the pages to render, from 1 (the job's page-ranges)
        unsigned lastPage = INT_MAX;
    };
    // How the child ended.
    struct Outcome {
        std::string problem;  // a sentence for the job's message; empty when every page was rendered
        double seconds = 0;   // from its start to its end
        long peakMemoryKb = 0;
    };

    // The server's own executable, waited for RenderLimits::kWallSeconds.
    RenderChild();
    // Another program in its place, waited for `wallLimit` (the tests').
    RenderChild(std::string program, std::chrono::seconds wallLimit);
    ~RenderChild();
    RenderChild(const RenderChild&) = delete;
    RenderChild& operator=(const RenderChild&) = delete;

    // Starts the child on the file; false with `problem` set when it cannot start.
    bool Start(const std::string& path, const Request& request, std::string* problem);
    // Asked while the server waits for pages: true stops the wait (the job
    // was cancelled, the server stops).
    void StopWhen(std::function<bool()> stop) { m_stop = std::move(stop); }
    // Reads what the child wrote, as read(2) does; 0 at its end, once the
    // wall-clock limit is spent and once StopWhen's test holds (the child is
    // then killed).
    ssize_t Read(unsigned char* buffer, size_t bytes);
    // Waits for the child's end, killing it when its pages are not all read
    // or it does not end within the limit. Once only.
    Outcome Finish();

private:
    void Kill();
    std::string ProblemOf(int status, const std::string& sentence) const;

    std::string m_program;
    std::chrono::seconds m_wallLimit;
    pid_t m_pid = -1;
    int m_pages = -1;         // read end of the child's standard output
    int m_problem = -1;       // read end of its problem sentence
    bool m_ended = false;     // its standard output reached its end
    bool m_timedOut = false;  // the wall-clock limit was spent
    bool m_stopped = false;   // the server stopped waiting
    std::function<bool()> m_stop;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::duration m_waited{};  // spent waiting for its pages
};
