#pragma once

// The big-endian unsigned value of the first len bytes (1..4); larger len reads
// the first 4 bytes, len 0 (or less) gives 0.
unsigned int ByteToUint(const unsigned char* data, int len);
