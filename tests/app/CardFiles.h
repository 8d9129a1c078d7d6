#pragma once
// A PNG picture for the printer (the sample card's picture at another size).

#include <string>

namespace cardfiles {

// Writes a width x height RGB PNG picture; false when it could not be written.
bool WritePng(const std::string& path, int width, int height);

}  // namespace cardfiles
