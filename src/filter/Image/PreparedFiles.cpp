#include "Image/PreparedFiles.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

// Model data files are a few hundred kilobytes; a larger file is used but not kept.
constexpr off_t kLargestKeptFile = 16 * 1024 * 1024;

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<unsigned char>* bytes)
{
    bytes->clear();
    FILE* file = fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return false;
    }
    struct stat status;
    bool complete = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kLargestKeptFile;
    if (complete) {
        bytes->resize(static_cast<size_t>(status.st_size));
        complete = fread(bytes->data(), 1, bytes->size(), file) == bytes->size() && fgetc(file) == EOF;
    }
    fclose(file);
    return complete;
}
