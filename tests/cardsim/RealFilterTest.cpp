// The harness with the real filter of this build: a raster job goes through
// rastertocorvcp into the virtual printer, which must find a conforming stream.

#include "Harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ChildProcess.h"
#include "Files.h"
#include "TempDir.h"

namespace {

// True for anything stat can reach, directories included; a failure of any kind counts as absent.
bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(RealFilterTest, VeltoDuplexBidirectionalJobConforms)
{
    const std::string build = TEST_BINARY_DIR;
    const std::string filter = build + "/src/filter/rastertocorvcp";
    const std::string writer = build + "/tools/rasterwriter/rasterwriter";
    const std::string ppd = build + "/ppd/velto.ppd";
    // The programs and the PPD come from other build targets, so a partial build skips the test
    // instead of failing it.
    if (!exists(filter) || !exists(writer) || !exists(ppd))
        GTEST_SKIP() << "filter, raster writer or PPD not built";
    const testsupport::TempDir tmp("cardsim_real");
    const std::string dir = tmp.path();
    testsupport::ChildSetup makeRaster;
    makeRaster.program = writer;
    // The first argument is the program's own name, as usual for argv; the two pages become the
    // two sides of one card.
    makeRaster.argv = {writer, "--pages", "2", "--pattern", "bars", dir + "/job.ras"};
    ASSERT_EQ(testsupport::ChildProcess::Run(makeRaster).code, 0);

    cardsim::HarnessOptions o;
    o.ppd = ppd;
    o.options = "DualSidePrinting=Duplex Bidi=True";
    o.filter = filter;
    o.outDir = dir + "/out";
    o.raster = dir + "/job.ras";
    o.timeoutSeconds = 120;
    cardsim::Harness harness(o);
    std::string error;
    // run() gives 0 for success, and the error text is shown when it does not.
    EXPECT_EQ(harness.run(error), 0) << error;
    EXPECT_EQ(testsupport::ReadFile(dir + "/out/violations.txt"), "");
    // The whole command order is compared, not just a prefix: one feed, one turn and one eject
    // show that both pages went onto a single card, with status requests at either end.
    EXPECT_EQ(testsupport::ReadFile(dir + "/out/summary.txt"),
              "status\nfeed\n"
              "colour area\nYellow\nMagenta\nCyan\nblack area\nBlack\noverlay area\nOverCort\n"
              "turn\n"
              "colour area\nYellow\nMagenta\nCyan\nblack area\nBlack\noverlay area\nOverCort\n"
              "eject\nstatus\n");
    EXPECT_TRUE(exists(dir + "/out/card1-back.png"));
    // Shows that the filter's debug messages reached the log.
    EXPECT_NE(testsupport::ReadFile(dir + "/out/cp.log").find("LOG_DEBUG"), std::string::npos);
}
