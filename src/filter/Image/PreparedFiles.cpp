/*
 * Computes a file's length and a 64-bit digest in one pass over 64 KiB chunks, so memory use does
 * not grow with the file.
 */
#include "Image/PreparedFiles.h"

#include <cstdio>
#include <cstring>

namespace {

// FNV-1a's constants, applied to 8 bytes at a time.
constexpr unsigned long long kOffset = 14695981039346656037ULL;
constexpr unsigned long long kPrime = 1099511628211ULL;

unsigned long long Mix(unsigned long long hash, unsigned long long word)
{
    hash ^= word;
    hash *= kPrime;
    // Multiplication carries changes only towards higher bits; the shift brings them back down to
    // the low ones.
    return hash ^ (hash >> 29);
}

}  // namespace

bool DigestFile(const std::string& path, FileDigest* digest)
{
    *digest = FileDigest{};
    FILE* file = fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return false;
    }
    unsigned long long hash = kOffset;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        size_t i = 0;
        for (; i + 8 <= got; i += 8) {
            unsigned long long word;
            // The copy avoids a misaligned read.
            memcpy(&word, chunk + i, 8);
            hash = Mix(hash, word);
        }
        for (; i < got; ++i) {
            hash = Mix(hash, chunk[i]);
        }
        digest->length += got;
    }
    // fread returns 0 both at the end and on an error, so the error flag decides, and it must be
    // read before fclose.
    const bool complete = ferror(file) == 0;
    fclose(file);
    digest->digest = hash;
    return complete;
}
