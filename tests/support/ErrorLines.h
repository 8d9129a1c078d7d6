#pragma once

#include <string>

// The "ERROR:" lines of a filter's standard error, each ended by a newline: a
// failed job must say why in exactly these, whatever progress it reported.
std::string ErrorLines(const std::string& stderrText);
