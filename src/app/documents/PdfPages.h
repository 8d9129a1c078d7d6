#pragma once
// The pages of a PDF document, rendered with poppler (its Splash renderer,
// antialiased) on white paper. Used only in the render-document child.

#include <memory>

#include "documents/DocumentPages.h"

namespace poppler {
class document;
}

class PdfPages : public DocumentPages {
public:
    PdfPages();
    ~PdfPages() override;
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    bool Open(const std::vector<char>& bytes, std::string* problem) override;
    unsigned Count() const override;
    bool Size(unsigned index, double* width, double* height, std::string* problem) override;
    bool Render(unsigned index, double pixelsPerPoint, unsigned* width, unsigned* height,
                std::vector<unsigned char>* rgb, std::string* problem) override;

private:
    std::unique_ptr<poppler::document> m_document;
};
