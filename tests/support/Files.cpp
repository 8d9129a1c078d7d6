/*
 * Moves whole files to and from strings in binary mode, so bytes stay unchanged, and derives the
 * log path from the environment on each call.
 */
#include "Files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string FilterLogFolder()
{
    const char* folder = getenv("CORVALE_LOG_DIR");
    // An empty variable counts as unset, so path has a last character to test.
    std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp/cvcp_log";
    return path.back() == '/' ? path : path + "/";
}

std::string FilterLogFile()
{
    return FilterLogFolder() + "cp.log";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

}  // namespace testsupport
