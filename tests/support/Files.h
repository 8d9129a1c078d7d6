#pragma once
// Whole files as strings, for tests that look at what a program wrote.

#include <string>

namespace testsupport {

// The file's bytes; empty if it cannot be read.
std::string ReadFile(const std::string& path);
// Writes the bytes (replacing the file) and returns the path.
std::string WriteFile(const std::string& path, const std::string& content);

// The folder the filter and the application log into, with a trailing slash:
// the test process's own (CORVALE_LOG_DIR, set by the tests' main), or the
// filter's fixed folder.
std::string FilterLogFolder();
// The log file every run of the filter writes: cp.log in that folder.
std::string FilterLogFile();

}  // namespace testsupport
