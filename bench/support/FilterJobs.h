#pragma once
// Raster jobs made by the raster writer and run through the real filter as a
// process, the way CUPS runs it: replies off, the command stream to /dev/null.

#include <string>

namespace benchsupport {

// What the raster writer is asked to make.
struct RasterJob {
    int pages = 1;
    int dpi = 300;
    std::string size;  // "WxH" in pixels; empty: a CR80 card at the resolution
    bool duplex = false;
    std::string patterns = "bars,gradient";  // one per page, cycling
};

// The raster file of the job in the build tree, made again whenever it is
// missing or older than the raster writer or the running benchmark; empty
// when the writer fails.
std::string RasterFile(const RasterJob& job);

struct FilterFigures {
    bool ok = false;
    double cpuSeconds = 0;  // user + system
    double peakMegabytes = 0;
};

// The filter's one-second pause after each card side: kept, as CUPS runs it,
// or skipped, so that its sides run back to back (see NoPause.cpp).
enum class Pauses {
    Kept,
    Skipped
};

// Runs the filter on the raster file with the model's PPD and the options.
// The filter is the build tree's, or the program that CORVCP_BENCH_FILTER
// names (to set another build beside it in the same run).
FilterFigures RunFilter(const std::string& ppdName, const std::string& options, const std::string& raster,
                        Pauses pauses = Pauses::Kept);

}  // namespace benchsupport
