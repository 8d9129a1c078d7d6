/*
 * Makes a uniquely named folder with mkdtemp and deletes it with the object; a failed creation
 * leaves the path empty.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& stem)
{
    const std::string pattern = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        // Removal errors are dropped, as a destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

}  // namespace testsupport
