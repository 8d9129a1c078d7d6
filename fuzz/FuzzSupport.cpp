#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "RasterProc.h"

// The filter pauses one second after every card so that the printer can take
// it; the targets have no printer, and a pause would cap them at one input a
// second. This definition takes the place of the C library's for the whole
// target program.
extern "C" unsigned int sleep(unsigned int)
{
    return 0;
}

namespace fuzz {

const std::string& ScratchDir()
{
    static const std::string dir = [] {
        std::string pattern = "/tmp/corvcp-fuzz-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (mkdtemp(path.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        return std::string(path.data());
    }();
    return dir;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchDir() + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        perror(path.c_str());
        abort();
    }
    if (size > 0 && fwrite(data, 1, size, file) != size) {
        perror(path.c_str());
        abort();
    }
    fclose(file);
    return path;
}

void SendOutputToSink()
{
    fflush(stdout);
    const int sink = open("/dev/null", O_WRONLY);
    if (sink < 0 || dup2(sink, STDOUT_FILENO) < 0) {
        perror("/dev/null");
        abort();
    }
    close(sink);
}

bool RunFilterJob(const std::string& ppdPath, const std::string& options, const std::string& rasterPath)
{
    setenv("PPD", ppdPath.c_str(), 1);
    std::string args[] = {"rastertocorvcp", "1", "fuzz", "fuzz", "1", options, rasterPath};
    char* argv[] = {&args[0][0], &args[1][0], &args[2][0], &args[3][0], &args[4][0], &args[5][0], &args[6][0], nullptr};
    CancelFlag::Clear();
    RasterProc* job = RasterProc::CreateInstance(7, argv);
    const bool ok = job->Process();
    delete job;
    return ok;
}

std::string PpdDir()
{
    return CORVCP_PPD_DIR;
}

}  // namespace fuzz
