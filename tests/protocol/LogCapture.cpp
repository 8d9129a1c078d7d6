/*
 * Sends the logger's output to a file in a new temporary folder and reads it back by byte offset.
 * Start() has to come before the first Mark(), because the folder name is empty until then. A test
 * takes a mark, runs its code, reads the text after the mark and counts messages in it.
 */
#include "LogCapture.h"

#include "Log/Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {
std::string g_dir;
}

void LogCapture::Start()
{
    // The folder name doubles as the started flag, so a second call makes no new folder.
    if (!g_dir.empty())
        return;
    char templ[] = "/tmp/cvcp_proto_XXXXXX";
    const char* dir = mkdtemp(templ);
    if (dir == nullptr)
        std::abort();
    g_dir = std::string(dir) + "/";
    Logger& logger = Logger::getInstance();
    logger.setLoggerPath(0, g_dir);
    logger.setLoggerName(0, "cp");
    logger.start();
}

std::string LogCapture::FilePath()
{
    return g_dir + "cp.log";
}

size_t LogCapture::Mark()
{
    // Opened at its end, the file reports its size as the position; a file that cannot be opened
    // counts as 0.
    std::ifstream in(FilePath(), std::ios::binary | std::ios::ate);
    return in ? static_cast<size_t>(in.tellg()) : 0;
}

std::string LogCapture::Since(size_t mark)
{
    std::ifstream in(FilePath(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return mark < all.size() ? all.substr(mark) : std::string();
}

// A debug line ends with " LOG_DEBUG <message> <source file>:<line>\r\n".
int LogCapture::CountDebugLines(const std::string& logged, const std::string& message)
{
    int count = 0;
    std::istringstream lines(logged);
    std::string line;
    const std::string head = " LOG_DEBUG " + message + " ";
    while (std::getline(lines, line)) {
        const size_t at = line.find(head);
        if (at == std::string::npos)
            continue;
        // A longer message that merely starts with the wanted text leaves a space in the tail and
        // is not counted.
        const std::string tail = line.substr(at + head.size());
        // What follows the message is only "<file>:<line>\r".
        if (tail.find(' ') == std::string::npos && tail.find(".cpp:") != std::string::npos)
            ++count;
    }
    return count;
}

namespace {

// Stops the logging thread before the program exits.
class LoggingEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!g_dir.empty())
            Logger::getInstance().stop();
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

}  // namespace
