#pragma once

#include "Command/Cmd.h"

#include <cstdint>
#include <string>
#include <vector>

// "1B 50 00" -> {0x1B, 0x50, 0x00}; "00*8" repeats a byte.
std::vector<uint8_t> Hex(const std::string& text);
std::vector<uint8_t> BytesOf(const Cmd& cmd);
