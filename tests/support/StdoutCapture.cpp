/*
 * Swaps descriptor 1 for a temporary file and keeps a duplicate of the original to restore.
 * Flushing stdout before each switch keeps earlier and later output out of the captured bytes.
 */
#include "StdoutCapture.h"

#include <unistd.h>

namespace testsupport {

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    m_file = std::tmpfile();
    m_saved = dup(STDOUT_FILENO);
    if (m_file != nullptr) {
        dup2(fileno(m_file), STDOUT_FILENO);
    }
}

StdoutCapture::~StdoutCapture()
{
    Finish();
}

std::vector<uint8_t> StdoutCapture::Finish()
{
    std::vector<uint8_t> bytes;
    // Already finished: a second call, such as the destructor's, returns no bytes and leaves
    // descriptor 1 alone.
    if (m_saved < 0) {
        return bytes;
    }
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
    m_saved = -1;
    if (m_file != nullptr) {
        std::fseek(m_file, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(m_file)));
        std::rewind(m_file);
        if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
            bytes.clear();
        }
        std::fclose(m_file);
        m_file = nullptr;
    }
    return bytes;
}

}  // namespace testsupport
