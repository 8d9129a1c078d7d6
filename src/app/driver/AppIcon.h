#pragma once
// The application's icon (icons/card.png), built into the program: the
// web interface's header and the browser's tab show it.

#include <cstddef>

namespace AppIcon {
extern const unsigned char kPng[];
extern const size_t kPngSize;
}  // namespace AppIcon
