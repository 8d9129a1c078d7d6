/*
 * Turns one document on standard input into a CUPS raster stream on standard output, inside a
 * process that first limits itself. Run confines the process, parses the arguments and calls
 * Render, which picks a DocumentPages by format and takes it through reading, opening, checking
 * and writing, stopping at the first step that fails. Each step leaves its reason in one shared
 * problem string, which Fail sends to the server as a line of text while its return value becomes
 * the exit status. The peak memory is told last, after success and failure alike, except when the
 * arguments are wrong.
 */
#include "documents/RenderCommand.h"

#include <cups/raster.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>

#include "documents/PdfPages.h"
#include "documents/PicturePages.h"
#include "documents/RenderLimits.h"

const char* const RenderCommand::kName = "render-document";
const char* const RenderCommand::kPeakMemoryMark = "peak-memory-kb=";

namespace {

struct Renderer {
    const char* format;
    std::function<std::unique_ptr<DocumentPages>()> make;
};

const Renderer kRenderers[] = {
    {"application/pdf", [] { return std::unique_ptr<DocumentPages>(new PdfPages); }},
    {"image/png", [] { return std::unique_ptr<DocumentPages>(new PicturePages(PicturePages::Kind::Png)); }},
    {"image/jpeg", [] { return std::unique_ptr<DocumentPages>(new PicturePages(PicturePages::Kind::Jpeg)); }},
};

// The match is exact, case included; null means the table has no such format, which Render
// reports.
const Renderer* RendererFor(const std::string& format)
{
    for (const Renderer& renderer : kRenderers) {
        if (format == renderer.format) {
            return &renderer;
        }
    }
    return nullptr;
}

// What the child was asked to do.
struct Request {
    std::string format;
    unsigned resolution = 0;
    unsigned cardWidth = 0;
    unsigned cardHeight = 0;
    unsigned firstPage = 1;  // the pages rendered, from 1
    unsigned lastPage = 1;
};

bool ParseCount(const char* text, unsigned* value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = strtoul(text, &end, 10);
    // Takes "300" but refuses an empty text, "300dpi" and "0"; "-1" wraps to a huge value and
    // fails the INT_MAX test. INT_MAX itself passes, as it must: it is RenderChild's default last
    // page.
    if (errno != 0 || end == text || *end != '\0' || parsed == 0 || parsed > INT_MAX) {
        return false;
    }
    *value = static_cast<unsigned>(parsed);
    return true;
}

bool ParseRequest(int argc, char* argv[], Request* request)
{
    if (argc != 8) {
        return false;
    }
    request->format = argv[2];
    return ParseCount(argv[3], &request->resolution) && ParseCount(argv[4], &request->cardWidth) &&
           ParseCount(argv[5], &request->cardHeight) && ParseCount(argv[6], &request->firstPage) &&
           ParseCount(argv[7], &request->lastPage) && request->firstPage <= request->lastPage;
}

void SetLimit(int resource, rlim_t soft, rlim_t hard)
{
    const struct rlimit limit = {soft, hard};
    setrlimit(resource, &limit);
}

// The child keeps only its standard descriptors and the problem pipe, and
// takes its limits before it reads a byte of the document.
void Confine()
{
    closefrom(RenderCommand::kProblemFd + 1);
    // At the soft limit the kernel sends SIGXCPU, which ProblemOf turns into its own sentence; the
    // hard limit a second later kills a child that survived that signal.
    SetLimit(RLIMIT_CPU, RenderLimits::kCpuSeconds, RenderLimits::kCpuSeconds + 1);
    SetLimit(RLIMIT_CORE, 0, 0);
    // No processes of its own (the limit does not bind root).
    SetLimit(RLIMIT_NPROC, 0, 0);
    // The sanitizers reserve terabytes of address space for themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    SetLimit(RLIMIT_AS, RenderLimits::kAddressSpaceBytes, RenderLimits::kAddressSpaceBytes);
#endif
}

void Tell(const std::string& line)
{
    const std::string text = line + "\n";
    ssize_t written;
    do {
        written = write(RenderCommand::kProblemFd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

int Fail(const std::string& problem)
{
    Tell(problem);
    return 1;
}

// The most memory the child has held (VmHWM), for the server's log: the
// kernel's own account of a child started by vfork includes the server's.
void TellPeakMemory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // For a line such as "VmHWM:    5124 kB", atol starts after the 6 characters of the
            // label, skips the blanks and stops at the unit, giving 5124.
            Tell(RenderCommand::kPeakMemoryMark + std::to_string(atol(line.c_str() + 6)));
            return;
        }
    }
}

bool ReadDocument(std::vector<char>* bytes, std::string* problem)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *problem = "The document cannot be read";
            return false;
        }
        if (got == 0) {
            return true;
        }
        // Tested before the block is appended, so the vector never holds more than the limit,
        // whatever the length of the input.
        if (bytes->size() + static_cast<size_t>(got) > RenderLimits::kMaxDocumentBytes) {
            *problem = "The document is larger than " + std::to_string(RenderLimits::kMaxDocumentBytes >> 20) + " MB";
            return false;
        }
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
}

// Every page is checked before the first is rendered: a document refused
// for its size or length prints nothing.
bool CheckPages(DocumentPages& pages, const Request& request, std::string* problem)
{
    const unsigned count = pages.Count();
    if (count == 0) {
        *problem = "The document has no pages";
        return false;
    }
    if (count > RenderLimits::kMaxPages) {
        *problem = "The document has " + std::to_string(count) + " pages; a job takes at most " +
                   std::to_string(RenderLimits::kMaxPages);
        return false;
    }
    // Only a range that starts past the end is refused. With 3 pages, 4-9 selects none, while 2-9
    // passes and WritePages cuts it to pages 2 and 3.
    if (request.firstPage > count) {
        *problem = "The document has " + std::to_string(count) + (count == 1 ? " page" : " pages") + ": page-ranges " +
                   std::to_string(request.firstPage) + "-" + std::to_string(request.lastPage) + " selects none";
        return false;
    }
    for (unsigned index = 0; index < count; ++index) {
        double width = 0;
        double height = 0;
        if (!pages.Size(index, &width, &height, problem)) {
            return false;
        }
        // Written as a negated "all in range" so that a NaN side, for which every comparison is
        // false, is refused too. The "200 inches" in the message is fixed text and must be changed
        // along with kMaxPageSidePoints.
        if (!(width >= 1.0 && height >= 1.0 && width <= RenderLimits::kMaxPageSidePoints &&
              height <= RenderLimits::kMaxPageSidePoints)) {
            *problem = "Page " + std::to_string(index + 1) + " is " + std::to_string(static_cast<long long>(width)) +
                       " x " + std::to_string(static_cast<long long>(height)) + " points; a page takes at most " +
                       std::to_string(static_cast<int>(RenderLimits::kMaxPageSidePoints)) + " (200 inches) a side";
            return false;
        }
    }
    return true;
}

cups_page_header2_t RgbHeader(unsigned width, unsigned height, unsigned dpi)
{
    cups_page_header2_t header;
    memset(&header, 0, sizeof header);
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 24;
    header.cupsBytesPerLine = width * 3;
    header.cupsNumColors = 3;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_SRGB;
    header.HWResolution[0] = header.HWResolution[1] = dpi;
    // Whole points, rounded down: 1012 pixels at 300 dpi are 242.88 points and give 242.
    // ParseCount has refused a resolution of 0, so the division holds.
    header.PageSize[0] = width * 72 / dpi;
    header.PageSize[1] = height * 72 / dpi;
    return header;
}

bool WritePages(DocumentPages& pages, const Request& request, std::string* problem)
{
    cups_raster_t* raster = cupsRasterOpen(STDOUT_FILENO, CUPS_RASTER_WRITE);
    if (raster == nullptr) {
        *problem = "The rendered pages cannot be handed on";
        return false;
    }
    bool written = true;
    std::vector<unsigned char> rgb;
    const unsigned last = std::min(request.lastPage, pages.Count());
    // Pages are counted from 1 in the request and from 0 here: pages 2 to 3 are indexes 1 and 2.
    for (unsigned index = request.firstPage - 1; written && index < last; ++index) {
        double width = 0;
        double height = 0;
        unsigned pixelsWide = 0;
        unsigned pixelsHigh = 0;
        written = pages.Size(index, &width, &height, problem) &&
                  pages.Render(index, RenderCommand::FitScale(width, height, request.cardWidth, request.cardHeight),
                               &pixelsWide, &pixelsHigh, &rgb, problem);
        if (!written) {
            break;
        }
        // Uses the size Render returned, not the card's: a picture ignores the fit scale, and a
        // fitted page may fill only one side of the card.
        cups_page_header2_t header = RgbHeader(pixelsWide, pixelsHigh, request.resolution);
        // The header must precede its pixels, and rgb must hold exactly width * 3 * height bytes,
        // since a reader finds the next page by the sizes in the header.
        written = cupsRasterWriteHeader2(raster, &header) != 0 &&
                  cupsRasterWritePixels(raster, rgb.data(), static_cast<unsigned>(rgb.size())) == rgb.size();
        if (!written) {
            *problem = "The rendered pages cannot be handed on";
        }
    }
    cupsRasterClose(raster);
    return written;
}

int Render(const Request& request)
{
    const Renderer* renderer = RendererFor(request.format);
    if (renderer == nullptr) {
        return Fail("Documents of type " + request.format + " cannot be rendered");
    }
    std::vector<char> bytes;
    std::string problem;
    std::unique_ptr<DocumentPages> pages = renderer->make();
    // The order matters: CheckPages needs an opened document, and nothing may reach standard
    // output before it has passed.
    if (!ReadDocument(&bytes, &problem) || !pages->Open(bytes, &problem) || !CheckPages(*pages, request, &problem) ||
        !WritePages(*pages, request, &problem)) {
        return Fail(problem);
    }
    return 0;
}

}  // namespace

double RenderCommand::FitScale(double width, double height, unsigned cardWidth, unsigned cardHeight)
{
    const double pageLong = std::max(width, height);
    const double pageShort = std::min(width, height);
    const double cardLong = std::max(cardWidth, cardHeight);
    const double cardShort = std::min(cardWidth, cardHeight);
    // The smaller ratio wins, so neither side overflows. A page of 792 x 612 points on a card of
    // 638 x 1012 pixels gives 1012 / 792 = 1.278 and 638 / 612 = 1.042; at 1.042 it becomes about
    // 826 x 638 pixels. CheckPages ensures sides of at least 1 point, so there is no division by
    // zero.
    return std::min(cardLong / pageLong, cardShort / pageShort);
}

int RenderCommand::Run(int argc, char* argv[])
{
    Confine();
    Request request;
    if (!ParseRequest(argc, argv, &request)) {
        return Fail(std::string("Usage: ") + argv[0] + " " + kName +
                    " FORMAT RESOLUTION CARD-WIDTH CARD-HEIGHT FIRST-PAGE LAST-PAGE");
    }
    int status;
    // The address space limit makes a large allocation fail with bad_alloc. By the time it is
    // caught here, unwinding has freed the document and its pages, which leaves room to build the
    // message.
    try {
        status = Render(request);
    } catch (const std::bad_alloc&) {
        status = Fail("The document needs more than " + std::to_string(RenderLimits::kAddressSpaceBytes >> 20) +
                      " MB of memory to render");
    }
    TellPeakMemory();
    return status;
}
