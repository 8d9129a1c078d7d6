#pragma once
// Descriptor 1 redirected into a temporary file, for code that writes its
// command stream to standard output in this process.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace testsupport {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Puts descriptor 1 back and returns what was written to it.
    std::vector<uint8_t> Finish();

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
};

}  // namespace testsupport
