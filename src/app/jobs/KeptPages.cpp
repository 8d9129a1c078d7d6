/*
 * Appends each page of a job to a temporary file as a record of header, pixel size and pixels, and
 * reads the records back in that order as often as wanted.
 */
#include "jobs/KeptPages.h"

KeptPages::KeptPages() : m_file(std::tmpfile()) {}

KeptPages::~KeptPages()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

bool KeptPages::Keep(const cups_page_header2_t& header, const unsigned char* pixels, size_t size)
{
    // ForEach moves the same file position, and C requires a seek between reading and writing one
    // stream.
    if (m_file == nullptr || std::fseek(m_file, 0, SEEK_END) != 0) {
        return false;
    }
    const bool kept = std::fwrite(&header, sizeof header, 1, m_file) == 1 &&
                      std::fwrite(&size, sizeof size, 1, m_file) == 1 && std::fwrite(pixels, 1, size, m_file) == size;
    // Only a record written whole counts, and ForEach reads no more than this count.
    m_pages += kept ? 1 : 0;
    return kept;
}

bool KeptPages::ForEach(const std::function<bool(const cups_page_header2_t&, const std::vector<unsigned char>&)>& page)
{
    if (m_file == nullptr || std::fseek(m_file, 0, SEEK_SET) != 0) {
        return false;
    }
    cups_page_header2_t header;
    std::vector<unsigned char> pixels;
    for (size_t n = 0; n < m_pages; ++n) {
        size_t size = 0;
        if (std::fread(&header, sizeof header, 1, m_file) != 1 || std::fread(&size, sizeof size, 1, m_file) != 1) {
            return false;
        }
        // The buffer is reused, so `page` must copy pixels it needs later.
        pixels.resize(size);
        if (std::fread(pixels.data(), 1, size, m_file) != size || !page(header, pixels)) {
            return false;
        }
    }
    return true;
}
