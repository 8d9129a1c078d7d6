/*
 * Makes raster inputs on demand and measures the filter on them, each as a child process.
 * RasterFile reuses a file from the build tree unless Stale rejects it, and its path is then
 * handed to RunFilter, which turns the child's exit status and resource usage into figures. The
 * file name is the cache key, so it has to tell apart jobs with different content.
 */
#include "FilterJobs.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ChildProcess.h"

namespace benchsupport {

namespace {

namespace fs = std::filesystem;
using testsupport::ChildDescriptor;
using testsupport::ChildExit;
using testsupport::ChildProcess;
using testsupport::ChildSetup;

const std::string kBuild = BENCH_BINARY_DIR;
const std::string kRasterWriter = kBuild + "/tools/rasterwriter/rasterwriter";
// Raster jobs live in the build tree beside the programs that make and read them.
const std::string kInputs = kBuild + "/bench/inputs";

bool Stale(const std::string& path)
{
    std::error_code error;
    const fs::file_time_type made = fs::last_write_time(path, error);
    if (error) {
        return true;
    }
    // The running benchmark counts as a maker because the default patterns are compiled into it
    // and do not show in the file name. A failed lookup here is caught by the first test in the
    // loop and means stale.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    for (const fs::path& maker : {fs::path(kRasterWriter), self}) {
        if (error || made < fs::last_write_time(maker, error) || error) {
            return true;
        }
    }
    return false;
}

const RasterJob kDefaultJob;

std::string FileName(const RasterJob& job)
{
    // The default job gives "1_300.ras"; two duplex pages with patterns "bars,text" give
    // "2_300_duplex_bars-text.ras".
    std::string patterns = job.patterns == kDefaultJob.patterns ? "" : "_" + job.patterns;
    std::replace(patterns.begin(), patterns.end(), ',', '-');
    return std::to_string(job.pages) + "_" + std::to_string(job.dpi) + (job.size.empty() ? "" : "_" + job.size) +
           (job.duplex ? "_duplex" : "") + patterns + ".ras";
}

std::string FilterProgram()
{
    const char* chosen = getenv("CORVCP_BENCH_FILTER");
    return chosen != nullptr && *chosen != '\0' ? chosen : kBuild + "/src/filter/rastertocorvcp";
}

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

std::string RasterFile(const RasterJob& job)
{
    const std::string path = kInputs + "/" + FileName(job);
    if (!Stale(path)) {
        return path;
    }
    std::error_code ec;
    fs::create_directories(kInputs, ec);
    const std::string resolution = std::to_string(job.dpi) + "x" + std::to_string(job.dpi);
    ChildSetup writer;
    writer.program = kRasterWriter;
    writer.argv = {kRasterWriter,  "--pages", std::to_string(job.pages), "--pattern", job.patterns,
                   "--resolution", resolution};
    if (!job.size.empty()) {
        writer.argv.insert(writer.argv.end(), {"--size", job.size});
    }
    if (job.duplex) {
        writer.argv.push_back("--duplex");
    }
    writer.argv.push_back(path);
    return ChildProcess::Run(writer).Succeeded() ? path : std::string();
}

FilterFigures RunFilter(const std::string& ppdName, const std::string& options, const std::string& raster,
                        Pauses pauses)
{
    FilterFigures figures;
    ChildSetup filter;
    filter.program = FilterProgram();
    filter.argv = {"rastertocorvcp", "1", "bench", "card", "1", options, raster};
    // Descriptor 3 is the CUPS back channel; it goes to /dev/null with the standard three.
    for (int fd = 0; fd <= 3; ++fd) {
        filter.descriptors.push_back(ChildDescriptor::File(fd, "/dev/null", O_RDWR));
    }
    filter.setEnv["PPD"] = kBuild + "/ppd/" + ppdName + ".ppd";
    if (pauses == Pauses::Skipped) {
        filter.setEnv["LD_PRELOAD"] = BENCH_NO_PAUSE_LIBRARY;
    }
    const ChildExit exit = ChildProcess::Run(filter);
    // The usage figures are filled in even when the run fails, so check ok before using them.
    figures.ok = exit.Succeeded();
    figures.cpuSeconds = Seconds(exit.usage.ru_utime) + Seconds(exit.usage.ru_stime);
    // Linux reports ru_maxrss in kilobytes: 51200 becomes 50.0.
    figures.peakMegabytes = static_cast<double>(exit.usage.ru_maxrss) / 1024.0;
    return figures;
}

}  // namespace benchsupport
