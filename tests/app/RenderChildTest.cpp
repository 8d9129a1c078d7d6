// The server's side of the render child, with small scripts in the child's
// place: the wall-clock limit kills the child, its end by a signal or with a
// sentence becomes the job's reason, it is always reaped, and a descendant
// that keeps its pipes open cannot hold the server.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "documents/RenderChild.h"
#include "TempDir.h"

namespace {

struct Case {
    const char* name;
    const char* script;   // the child's program, after "#!/bin/sh"
    const char* problem;  // the start of the outcome's problem; "" for none
    bool pages;           // whether any bytes come on its standard output
    long peakKb;          // the peak memory it tells; 0: none told
};

// Each child ends within the 1 s limit or is killed by it (the scripts that
// end on a signal dump no core); sleep 30 and 3 stand for a child that hangs.
const Case kCases[] = {
    {"sleeps past the wall-clock limit", "exec sleep 30", "The document took longer than 1 s to render", false, 0},
    {"ends on SIGXCPU", "ulimit -c 0; kill -XCPU $$", "The document took more than 30 s of processor time", false, 0},
    {"crashes", "ulimit -c 0; kill -SEGV $$", "The document renderer stopped on SIGSEGV", false, 0},
    {"tells its problem and peak",
     "echo 'The PDF document is damaged or cut off' >&3; echo peak-memory-kb=1234 >&3; exit 1",
     "The PDF document is damaged or cut off", false, 1234},
    {"fails without a word", "exit 2", "The document renderer failed with exit status 2", false, 0},
    {"writes pages and ends well", "cat; exit 0", "", true, 0},
    {"leaves a process holding its pipes", "sleep 3 & exit 0", "The document took longer than 1 s to render", false, 0},
};

TEST(RenderChildTest, TheChildsEndBecomesTheJobsReasonWithinTheLimit)
{
    testsupport::TempDir dir("cvcp_renderchild");
    const std::string document = dir.file("document");
    std::ofstream(document) << "some pages";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string program = dir.file("child.sh");
        std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);

        const auto started = std::chrono::steady_clock::now();
        RenderChild child(program, std::chrono::seconds(1));
        std::string problem;
        ASSERT_TRUE(child.Start(document, RenderChild::Request{"application/pdf", 300, 656, 1016}, &problem))
            << problem;
        std::string pages;
        unsigned char buffer[256];
        ssize_t got;
        while ((got = child.Read(buffer, sizeof buffer)) > 0) {
            pages.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
        }
        const RenderChild::Outcome outcome = child.Finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        EXPECT_EQ(outcome.problem.rfind(c.problem, 0), 0u) << outcome.problem;
        EXPECT_EQ(outcome.problem.empty(), std::string(c.problem).empty()) << outcome.problem;
        EXPECT_EQ(pages, c.pages ? "some pages" : "");
        EXPECT_LT(seconds, 5) << "the server waited well past the limit";
        if (c.peakKb != 0) {
            EXPECT_EQ(outcome.peakMemoryKb, c.peakKb);
        }
    }
    // Every child was reaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
