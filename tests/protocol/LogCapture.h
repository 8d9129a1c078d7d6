#pragma once
// Starts the filter's logging into a fresh temporary folder for the whole test
// program and lets a test read what was logged after a mark.

#include <cstddef>
#include <string>

class LogCapture {
public:
    static void Start();
    // The current end of the log file.
    static size_t Mark();
    // Everything logged since the mark.
    static std::string Since(size_t mark);
    // Number of debug lines since the mark whose message is exactly `message`.
    static int CountDebugLines(const std::string& logged, const std::string& message);

private:
    static std::string FilePath();
};
