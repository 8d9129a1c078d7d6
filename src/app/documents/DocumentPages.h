#pragma once
// A document format the render child can read (RenderCommand): PDF
// (PdfPages), PNG and JPEG (PicturePages).

#include <string>
#include <vector>

// The pages of one document, opened from its bytes.
class DocumentPages {
public:
    virtual ~DocumentPages() = default;
    // Opens the document; false with `problem` set when it cannot be read.
    virtual bool Open(const std::vector<char>& bytes, std::string* problem) = 0;
    virtual unsigned Count() const = 0;
    // The page's size in points as it is shown (its own rotation applied);
    // false with `problem` set when the page cannot be read.
    virtual bool Size(unsigned index, double* width, double* height, std::string* problem) = 0;
    // Renders the page at `pixelsPerPoint` as 24-bit RGB rows, top row first.
    virtual bool Render(unsigned index, double pixelsPerPoint, unsigned* width, unsigned* height,
                        std::vector<unsigned char>* rgb, std::string* problem) = 0;
};
