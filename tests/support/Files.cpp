#include "Files.h"

#include <fstream>
#include <sstream>

namespace testsupport {

const char* const kFilterLogFile = "/tmp/cvcp_log/cp.log";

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
