#pragma once
// The pages of a job kept for its further copies: each page's header and
// pixels, as the card job was given them, in an unnamed temporary file (a
// copy of a many-page job never stays in memory).

#include <cups/raster.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

class KeptPages {
public:
    KeptPages();
    ~KeptPages();
    KeptPages(const KeptPages&) = delete;
    KeptPages& operator=(const KeptPages&) = delete;

    // Whether the file could be made; without it no page is kept.
    bool IsOpen() const { return m_file != nullptr; }
    bool Keep(const cups_page_header2_t& header, const unsigned char* pixels, size_t size);
    // Hands each kept page over in order until `page` returns false; false
    // when a page could not be read back or `page` stopped.
    bool ForEach(const std::function<bool(const cups_page_header2_t&, const std::vector<unsigned char>&)>& page);

private:
    std::FILE* m_file;
    size_t m_pages = 0;
};
