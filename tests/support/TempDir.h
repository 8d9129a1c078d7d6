#pragma once
// A fresh folder under the system temp folder, removed with its files on destruction.

#include <string>

namespace testsupport {

class TempDir {
public:
    // The folder's name starts with the stem: "<temp>/<stem>_XXXXXX".
    explicit TempDir(const std::string& stem = "cvcp_test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty if the folder could not be made.
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace testsupport
