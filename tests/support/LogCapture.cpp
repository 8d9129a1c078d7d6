/*
 * Points the process-wide Logger at a file in a temporary folder and answers questions by reading
 * that file anew each time. Positions are byte offsets: Mark hands one to the caller for Since,
 * while Take keeps its own in m_taken, so the two do not disturb each other. The destructor stops
 * the logger before the folder member is removed.
 */
#include "LogCapture.h"

#include <sstream>

#include "Files.h"
#include "Log/Logger.h"

namespace testsupport {

LogCapture::LogCapture() : m_dir("cvcp_log_capture")
{
    Logger& logger = Logger::getInstance();
    logger.stop();
    logger.setLoggerPath(0, m_dir.path() + "/");
    logger.setLoggerName(0, "cp");
    m_started = logger.start();
    Take();  // the start-up lines
}

LogCapture::~LogCapture()
{
    Logger::getInstance().stop();
}

std::string LogCapture::Text() const
{
    return ReadFile(m_dir.file("cp.log"));
}

int LogCapture::Count(const std::string& needle) const
{
    const std::string text = Text();
    int count = 0;
    // The search resumes one character on, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

size_t LogCapture::Mark() const
{
    return Text().size();
}

std::string LogCapture::Since(size_t mark) const
{
    const std::string all = Text();
    // A mark at the end of the log gives an empty string.
    return mark < all.size() ? all.substr(mark) : std::string();
}

std::vector<std::string> LogCapture::Take()
{
    const std::string all = Text();
    std::vector<std::string> messages;
    std::istringstream lines(all.size() > m_taken ? all.substr(m_taken) : std::string());
    m_taken = all.size();
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "date time [tid] LEVEL message file:line"
        size_t start = line.find("] ");
        if (start == std::string::npos) {
            // Lines without the bracketed thread field are skipped, such as the continuation of a
            // message that holds a line break.
            continue;
        }
        start = line.find(' ', start + 2);
        const size_t end = line.rfind(' ');
        if (start == std::string::npos || end == std::string::npos || end <= start) {
            continue;
        }
        messages.push_back(line.substr(start + 1, end - start - 1));
    }
    return messages;
}

// A debug line ends with " LOG_DEBUG <message> <source file>:<line>\r\n".
int LogCapture::CountDebugLines(const std::string& logged, const std::string& message)
{
    int count = 0;
    std::istringstream lines(logged);
    std::string line;
    // The closing space keeps "page 1" from matching "page 12". For "page 1 done a.cpp:5" the tail
    // is "done a.cpp:5", and its space rules the line out.
    const std::string head = " LOG_DEBUG " + message + " ";
    while (std::getline(lines, line)) {
        const size_t at = line.find(head);
        if (at == std::string::npos) {
            continue;
        }
        const std::string tail = line.substr(at + head.size());
        // What follows the message is only "<file>:<line>\r".
        if (tail.find(' ') == std::string::npos && tail.find(".cpp:") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

}  // namespace testsupport
