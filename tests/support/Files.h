#pragma once
// Whole files as strings, for tests that look at what a program wrote.

#include <string>

namespace testsupport {

// The file's bytes; empty if it cannot be read.
std::string ReadFile(const std::string& path);
// Writes the bytes (replacing the file) and returns the path.
std::string WriteFile(const std::string& path, const std::string& content);

// The log file every run of the filter writes.
extern const char* const kFilterLogFile;

}  // namespace testsupport
