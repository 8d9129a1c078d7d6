// Builds the data files of one printer model folder.
// Usage: corvale_datagen <folder> <width> <height> <dpi> <card width mm> <card height mm>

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

// A card side in millimetres: more than 10 mm, less than a metre.
bool ParseMillimetres(const char* text, double* value)
{
    char* end = nullptr;
    double number = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(number > 10.0 && number < 1000.0)) {
        return false;
    }
    *value = number;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned width = 0, height = 0, dpi = 0;
    CardMillimetres card{};
    if (argc != 7 || !ParseDimension(argv[2], &width) || !ParseDimension(argv[3], &height) ||
        !ParseDimension(argv[4], &dpi) || !ParseMillimetres(argv[5], &card.width) ||
        !ParseMillimetres(argv[6], &card.height)) {
        std::fprintf(stderr, "usage: %s <folder> <width> <height> <dpi> <card width mm> <card height mm>\n", argv[0]);
        return 2;
    }
    struct stat info {};
    if (stat(argv[1], &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "%s: no such folder\n", argv[1]);
        return 1;
    }
    FreeImage_Initialise();
    bool ok = ModelDataWriter(argv[1], {width, height, dpi, card}).WriteAll();
    FreeImage_DeInitialise();
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the model data files\n", argv[1]);
        return 1;
    }
    return 0;
}
