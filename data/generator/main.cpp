// Builds the data files of one printer model folder.
// Usage: corvale_datagen <folder> <width> <height> <dpi>

#include "ModelDataWriter.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

bool ParseDimension(const char* text, unsigned* value)
{
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number <= 0 || number > 20000) {
        return false;
    }
    *value = static_cast<unsigned>(number);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned width = 0, height = 0, dpi = 0;
    if (argc != 5 || !ParseDimension(argv[2], &width) || !ParseDimension(argv[3], &height) ||
        !ParseDimension(argv[4], &dpi)) {
        std::fprintf(stderr, "usage: %s <folder> <width> <height> <dpi>\n", argv[0]);
        return 2;
    }
    struct stat info {};
    if (stat(argv[1], &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "%s: no such folder\n", argv[1]);
        return 1;
    }
    FreeImage_Initialise();
    bool ok = ModelDataWriter(argv[1], width, height, dpi).WriteAll();
    FreeImage_DeInitialise();
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the model data files\n", argv[1]);
        return 1;
    }
    return 0;
}
