/*
 * Opens a PDF from memory with poppler and gives its page sizes in points and its pages as packed
 * RGB. Open has to succeed before Size or Render, since both use the document without a check,
 * while Count answers 0 without one. Each call creates its page afresh and frees it on return, so
 * the document is the only state kept.
 */
#include "documents/PdfPages.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// poppler's own complaints about a document go nowhere: the job's message
// says what failed.
void Quiet(const std::string&, void*) {}

std::string PageName(unsigned index)
{
    return "page " + std::to_string(index + 1);
}

// One row of poppler's 32-bit pixels (0xAARRGGBB in the machine's order) as RGB.
void ArgbRowToRgb(const char* row, unsigned width, unsigned char* rgb)
{
    for (unsigned x = 0; x < width; ++x) {
        uint32_t pixel;
        memcpy(&pixel, row + size_t{x} * 4, sizeof pixel);
        // Shifts work on the value, not on its bytes, so the machine's byte order does not matter:
        // 0xFF336699 gives 0x33, 0x66, 0x99 and the alpha is dropped.
        rgb[3 * x] = static_cast<unsigned char>(pixel >> 16);
        rgb[3 * x + 1] = static_cast<unsigned char>(pixel >> 8);
        rgb[3 * x + 2] = static_cast<unsigned char>(pixel);
    }
}

}  // namespace

// Defined here, where poppler::document is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
PdfPages::PdfPages() = default;
PdfPages::~PdfPages() = default;

bool PdfPages::Open(const std::vector<char>& bytes, std::string* problem)
{
    poppler::set_debug_error_function(Quiet, nullptr);
    if (bytes.size() > INT_MAX) {
        *problem = "The PDF document is too large";
        return false;
    }
    // poppler reads from these bytes without copying them, so the caller's vector must stay alive
    // and unchanged as long as pages are used.
    m_document.reset(poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!m_document) {
        *problem = "The PDF document is damaged or cut off";
        return false;
    }
    if (m_document->is_locked()) {
        *problem = "The PDF document is protected by a password";
        return false;
    }
    return true;
}

unsigned PdfPages::Count() const
{
    const int pages = m_document ? m_document->pages() : 0;
    return pages > 0 ? static_cast<unsigned>(pages) : 0;
}

bool PdfPages::Size(unsigned index, double* width, double* height, std::string* problem)
{
    std::unique_ptr<poppler::page> page(m_document->create_page(static_cast<int>(index)));
    if (!page) {
        *problem = "The PDF document's " + PageName(index) + " cannot be read";
        return false;
    }
    // The box is given before rotation, so a page turned by a quarter swaps its sides: 612 x 792
    // turned to landscape is shown as 792 x 612.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    const bool turned =
        page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
    *width = turned ? box.height() : box.width();
    *height = turned ? box.width() : box.height();
    return true;
}

bool PdfPages::Render(unsigned index, double pixelsPerPoint, unsigned* width, unsigned* height,
                      std::vector<unsigned char>* rgb, std::string* problem)
{
    std::unique_ptr<poppler::page> page(m_document->create_page(static_cast<int>(index)));
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xffffffff);
    // A point is 1/72 inch, so 2 pixels per point is 144 dpi.
    const double dpi = 72.0 * pixelsPerPoint;
    // A page that cannot be created becomes an invalid image, so both failures end in the one
    // check below.
    const poppler::image image = page ? renderer.render_page(page.get(), dpi, dpi) : poppler::image();
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
        *problem = "The PDF document's " + PageName(index) + " cannot be rendered";
        return false;
    }
    *width = static_cast<unsigned>(image.width());
    *height = static_cast<unsigned>(image.height());
    rgb->resize(size_t{*width} * *height * 3);
    const char* data = image.const_data();
    for (unsigned y = 0; y < *height; ++y) {
        // poppler's rows are stepped by its own row length, which may include padding; the target
        // rows are packed at three bytes a pixel.
        ArgbRowToRgb(data + size_t{y} * static_cast<size_t>(image.bytes_per_row()), *width,
                     rgb->data() + size_t{y} * *width * 3);
    }
    return true;
}
