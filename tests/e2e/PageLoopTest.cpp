// The page loop run inside this process, where its end state can be seen: a
// page that fails ends the job as failed (not as cancelled), a cancelled job
// ends without a failure to report, and a job that prints every page is neither.

#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FilterJob.h"
#include "TestSupport.h"
#include "RasterProc.h"
#include "common.h"

namespace {

// White Velto pages of the standard size at 300 dpi.
bool WriteRaster(const std::string& path, int pages)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    cups_page_header2_t header = testsupport::MakeRgbHeader(656, 1016, 300);
    std::vector<unsigned char> row(header.cupsBytesPerLine, 255);
    bool written = raster != nullptr;
    for (int page = 0; written && page < pages; ++page) {
        written = cupsRasterWriteHeader2(raster, &header) != 0;
        for (unsigned y = 0; written && y < header.cupsHeight; ++y) {
            written = cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
        }
    }
    if (raster != nullptr) {
        cupsRasterClose(raster);
    }
    close(fd);
    return written;
}

struct LoopEnd {
    bool result = false;
    bool stopped = false;
    bool cancelled = false;
    std::string failure;
};

// Runs one job with the printer commands sent to /dev/null.
LoopEnd RunJob(const std::string& ppd, const std::string& options, const std::string& raster)
{
    setenv("PPD", ppd.c_str(), 1);
    std::string args[] = {"rastertocorvcp", "7", "user", "title", "1", options, raster};
    char* argv[] = {&args[0][0], &args[1][0], &args[2][0], &args[3][0], &args[4][0], &args[5][0], &args[6][0], nullptr};
    fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    close(sink);

    LoopEnd end;
    std::unique_ptr<RasterProc> job(RasterProc::CreateInstance(7, argv));
    end.result = job->Process();
    end.stopped = job->Stopped();
    end.failure = job->FailureReason();
    job.reset();
    end.cancelled = CancelFlag::IsSet();

    fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    return end;
}

class PageLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/cvcp_loop_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_raster = m_dir + "/two.ras";
        ASSERT_TRUE(WriteRaster(m_raster, 2));
        CancelFlag::Clear();
    }
    void TearDown() override
    {
        CancelFlag::Clear();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string m_dir;
    std::string m_raster;
};

}  // namespace

TEST_F(PageLoop, AFailedPageEndsTheJobAsFailedNotAsCancelled)
{
    const std::string ppd = PpdWithChoice("velto", m_dir, "Rbn", "Ribbon1", "1");
    const LoopEnd end = RunJob(ppd, "Rbn=Ribbon1", m_raster);
    EXPECT_FALSE(end.result);
    EXPECT_TRUE(end.stopped);
    EXPECT_FALSE(end.cancelled);
    EXPECT_EQ(end.failure, "Page 1 could not be prepared for ribbon type 1");
}

TEST_F(PageLoop, ACancelledJobHasNoFailureToReport)
{
    CancelFlag::Set();
    const LoopEnd end = RunJob(ModelPpd("velto"), "", m_raster);
    EXPECT_FALSE(end.result);
    EXPECT_TRUE(end.stopped);
    EXPECT_TRUE(end.cancelled);
    EXPECT_EQ(end.failure, "");
}

TEST_F(PageLoop, AJobThatPrintsEveryPageIsNeitherStoppedNorFailed)
{
    const LoopEnd end = RunJob(ModelPpd("velto"), "", m_raster);
    EXPECT_TRUE(end.result);
    EXPECT_FALSE(end.stopped);
    EXPECT_FALSE(end.cancelled);
    EXPECT_EQ(end.failure, "");
}
