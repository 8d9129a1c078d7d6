#pragma once
// The filter's logging into a fresh temporary folder for the lifetime of the
// object, and ways to read what it logged.

#include <cstddef>
#include <string>
#include <vector>

#include "TempDir.h"

namespace testsupport {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whether the logging thread started and wrote its start-up lines.
    bool Started() const { return m_started; }
    // The whole log file, start-up lines included.
    std::string Text() const;
    // How often the text occurs in the log.
    int Count(const std::string& needle) const;
    // The current end of the log, and everything logged after such a mark.
    size_t Mark() const;
    std::string Since(size_t mark) const;
    // The messages written since construction or the last Take(), without the
    // line's prefix (time, thread, level) and suffix (source file and line).
    std::vector<std::string> Take();

    // Number of debug lines in `logged` whose message is exactly `message`.
    static int CountDebugLines(const std::string& logged, const std::string& message);

private:
    TempDir m_dir;
    bool m_started = false;
    size_t m_taken = 0;
};

}  // namespace testsupport
