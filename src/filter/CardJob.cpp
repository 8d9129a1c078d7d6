#include "CardJob.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"
#include "ModelFactory.h"
#include "Printer/CardPrinter.h"
#include "Render/Render.h"
#include "common.h"

namespace {

// The page is fitted to the card at its own resolution, so the resolution sets
// the size of the fitted page: at 1200 dpi the largest model card is 2648 x 4224
// pixels, within kMaxPageSide.
const uint32_t kMaxResolution = 1200;
const uint32_t kPrintableBitsPerColor = 8;
const uint32_t kPrintableBitsPerPixel = 24;

// An enumerated header field read as the integer it holds: a raster stream may
// carry any 32-bit value there, and a value outside the enumerators must not be
// loaded as the enum type.
template <typename Enum>
unsigned FieldValue(const Enum& field)
{
    static_assert(sizeof(Enum) == sizeof(unsigned), "enumerated header fields are 32 bits wide");
    unsigned value = 0;
    memcpy(&value, &field, sizeof value);
    return value;
}

bool IsRgbColorSpace(unsigned space)
{
    return space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB;
}

bool IsPrintableResolution(unsigned dpi)
{
    return dpi >= 1 && dpi <= kMaxResolution;
}

size_t PageBytes(const cups_page_header2_t& header)
{
    return size_t{header.cupsBytesPerLine} * header.cupsHeight;
}

// A buffer of `size` bytes for the page's pixels, or null when there is no
// memory for it. It is not zeroed: the read either fills every byte or fails
// the page, so no byte of it is used unwritten, and zeroing a page-sized
// buffer on every side would cost as much as the copy that follows.
std::unique_ptr<unsigned char[]> AllocatePixels(size_t size)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]);
}

}  // namespace

CardJob::CardJob(JobInfo& settings, Channel& channel, const CardJob* previous) : m_settings(settings)
{
    m_cmdHandler = std::make_unique<CmdHandler>(settings.Printer(), channel);
    if (previous != nullptr) {
        m_cmdHandler->ContinueFrameSequence(previous->m_cmdHandler->NextFrameSequence());
    }
    m_status.SetCmdHandler(m_cmdHandler.get());
}

// The printer goes before the command handler it borrows.
CardJob::~CardJob()
{
    m_printer.reset();
    m_status.SetCmdHandler(nullptr);
    m_cmdHandler.reset();
}

bool CardJob::IsCancelled() const
{
    return m_cmdHandler->Cancelled();
}

void CardJob::Fail(const std::string& reason)
{
    if (m_failure.empty() && !IsCancelled()) {
        m_failure = reason;
    }
}

void CardJob::FailPage(const std::string& reason)
{
    Fail(reason);
    m_pageFailed = true;
}

bool CardJob::Stopped() const
{
    return IsCancelled() || m_pageFailed;
}

const std::string& CardJob::FailureReason() const
{
    return m_failure;
}

int CardJob::Pages() const
{
    return m_page;
}

bool CardJob::StartPage(const cups_page_header2_t& header)
{
    LOGD("StartPage method in.");
    ++m_page;
    if (IsCancelled()) {
        m_pageFailed = true;
        return false;
    }
    m_header = header;
    m_settings.SetPage(m_page);
    m_settings.SetHeader(&m_header);
    LogPageHeader();
    if (m_page == 1 && m_settings.Bidirection() && !WaitForPrinter()) {
        FailPage("The printer did not report a ready status");
        return false;
    }
    if (!m_printer) {
        m_printer = ModelFactory::CreatePrinter(m_settings);
        if (!m_printer) {
            FailPage(Format("Unsupported printer model %u", static_cast<unsigned>(m_settings.Printer())));
            return false;
        }
    }
    m_printer->SetJobInfo(m_settings);
    m_printer->SetCmdHandler(m_cmdHandler.get());
    const int card = m_settings.IsDuplex() ? (m_page + 1) / 2 : m_page;
    CupsReport::Info("Printing card %d (%s)", card, m_settings.Side() == FRONT ? "front" : "back");
    return true;
}

bool CardJob::WaitForPrinter()
{
    CupsReport::Info("Waiting for the printer");
    return m_status.Check();
}

// One impression per printed side, that is per page of the card (IPP counts
// impressions by side); copies arrive as pages of their own.
void CardJob::CountCardImpressions(int pages)
{
    for (int i = 0; i < pages; ++i) {
        CupsReport::Impression();
    }
}

void CardJob::LogPageHeader() const
{
    const cups_page_header2_t& h = m_header;
    LOGD("******************************Start Page %d ******************************", m_page);
    LOGD("Duplex = %d", FieldValue(h.Duplex));
    LOGD("HWResolution = [ %d %d ]", h.HWResolution[0], h.HWResolution[1]);
    LOGD("ImagingBoundingBox = [ %d %d %d %d ]", h.ImagingBoundingBox[0], h.ImagingBoundingBox[1],
         h.ImagingBoundingBox[2], h.ImagingBoundingBox[3]);
    LOGD("Margins = [ %d %d ]", h.Margins[0], h.Margins[1]);
    LOGD("ManualFeed = %d", FieldValue(h.ManualFeed));
    LOGD("MediaPosition = %d", h.MediaPosition);
    LOGD("NumCopies = %d", h.NumCopies);
    LOGD("Orientation = %d", FieldValue(h.Orientation));
    LOGD("PageSize = [ %d %d ]", h.PageSize[0], h.PageSize[1]);
    LOGD("cupsWidth = %d", h.cupsWidth);
    LOGD("cupsHeight = %d", h.cupsHeight);
    LOGD("cupsMediaType = %d", h.cupsMediaType);
    LOGD("cupsBitsPerColor = %d", h.cupsBitsPerColor);
    LOGD("cupsBitsPerPixel = %d", h.cupsBitsPerPixel);
    LOGD("cupsBytesPerLine = %d", h.cupsBytesPerLine);
    LOGD("cupsColorOrder = %d", FieldValue(h.cupsColorOrder));
    LOGD("cupsColorSpace = %d", FieldValue(h.cupsColorSpace));
    LOGD("cupsCompression = %d", h.cupsCompression);
}

bool CardJob::IsPrintableHeader(const cups_page_header2_t& h, std::string* reason)
{
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxPageSide || h.cupsHeight > kMaxPageSide) {
        *reason = Format("page size %ux%u pixels is outside 1..%u", h.cupsWidth, h.cupsHeight, kMaxPageSide);
        return false;
    }
    if (!IsPrintableResolution(h.HWResolution[0]) || !IsPrintableResolution(h.HWResolution[1])) {
        *reason = Format("resolution %ux%u dpi is outside 1..%u", h.HWResolution[0], h.HWResolution[1], kMaxResolution);
        return false;
    }
    const unsigned order = FieldValue(h.cupsColorOrder);
    if (h.cupsBitsPerColor != kPrintableBitsPerColor || h.cupsBitsPerPixel != kPrintableBitsPerPixel ||
        order != CUPS_ORDER_CHUNKED || !IsRgbColorSpace(FieldValue(h.cupsColorSpace))) {
        *reason = Format("only 24-bit chunked RGB is printable (bits per color %u, bits per pixel %u, order %u)",
                         h.cupsBitsPerColor, h.cupsBitsPerPixel, order);
        return false;
    }
    // Both bounds in 64 bits: a crafted header must neither overflow nor leave
    // the image reading rows past the end of the buffer.
    uint64_t rowBytes = uint64_t{h.cupsWidth} * h.cupsBitsPerPixel / 8;
    if (h.cupsBytesPerLine < rowBytes || h.cupsBytesPerLine > uint64_t{kMaxPageSide} * kPrintableBitsPerPixel / 8) {
        *reason = Format("bytes per line %u do not fit a width of %u pixels", h.cupsBytesPerLine, h.cupsWidth);
        return false;
    }
    return true;
}

bool CardJob::BeginPage()
{
    LOGD("PageProc method in.");
    if (!m_printer) {
        LOGE("Page %d was not started.", m_page);
        Fail(Format("Page %u was not started", static_cast<unsigned>(m_page)));
        return false;
    }
    return CheckHeader();
}

bool CardJob::CheckHeader()
{
    std::string problem;
    if (!IsPrintableHeader(m_header, &problem)) {
        LOGE("Unsupported raster page %d: %s", m_page, problem.c_str());
        Fail(Format("Unsupported raster page %u: ", static_cast<unsigned>(m_page)) + problem);
        return false;
    }
    return true;
}

bool CardJob::FinishPage(bool printed)
{
    if (!printed) {
        FailPage(Format("Page %u could not be printed", static_cast<unsigned>(m_page)));
    }
    return printed;
}

bool CardJob::PrintPage(const unsigned char* pixels, size_t size)
{
    if (!BeginPage()) {
        return FinishPage(false);
    }
    if (pixels == nullptr || size < PageBytes(m_header)) {
        LOGE("Page %d has %zu bytes of pixels, %zu are needed.", m_page, pixels == nullptr ? size_t{0} : size,
             PageBytes(m_header));
        Fail(Format("Unable to read the pixels of page %u", static_cast<unsigned>(m_page)));
        return FinishPage(false);
    }
    return FinishPage(PrintImage(MakePageImage(pixels)));
}

bool CardJob::PrintPage(const PixelReader& read)
{
    if (!BeginPage()) {
        return FinishPage(false);
    }
    std::unique_ptr<xImage> image = ReadPageImage(read);
    return FinishPage(PrintImage(std::move(image)));
}

// Where the raster's rows have exactly the layout of the image's rows, they
// are read straight into the image; otherwise through a buffer of their own,
// which is released before the page is rendered.
std::unique_ptr<xImage> CardJob::ReadPageImage(const PixelReader& read)
{
    const size_t size = PageBytes(m_header);
    auto image = std::make_unique<xImage>();
    const bool sameRows = image->CreateForRawRows(m_header.cupsWidth, m_header.cupsHeight, m_header.cupsBitsPerPixel) &&
                          image->GetPitch() == m_header.cupsBytesPerLine &&
                          size_t{m_header.cupsWidth} * m_header.cupsBitsPerPixel / 8 == m_header.cupsBytesPerLine;
    if (sameRows) {
        return read(image->GetBits(), size) ? std::move(image) : nullptr;
    }
    image.reset();
    const std::unique_ptr<unsigned char[]> buffer = AllocatePixels(size);
    if (!buffer) {
        LOGE("Unable to allocate %zu bytes for page %d.", size, m_page);
        Fail(Format("Out of memory for page %u", static_cast<unsigned>(m_page)));
        return nullptr;
    }
    if (!read(buffer.get(), size)) {
        return nullptr;
    }
    return MakePageImage(buffer.get());
}

std::unique_ptr<xImage> CardJob::MakePageImage(const unsigned char* pixels)
{
    auto image = std::make_unique<xImage>(const_cast<unsigned char*>(pixels), m_header.cupsBytesPerLine,
                                          m_header.cupsWidth, m_header.cupsHeight, m_header.cupsBitsPerPixel);
    if (image->IsEmpty()) {
        LOGE("The image of page %d could not be created.", m_page);
        Fail(Format("Out of memory for page %u", static_cast<unsigned>(m_page)));
        return nullptr;
    }
    return image;
}

bool CardJob::PrintImage(std::unique_ptr<xImage> image)
{
    if (!image) {
        return false;
    }
    std::unique_ptr<Render> render = ModelFactory::CreateRender(m_settings);
    if (!render) {
        Fail(Format("No renderer for printer model %u", static_cast<unsigned>(m_settings.Printer())));
        return false;
    }
    render->RenderPage(image.get());
    render.reset();
    LOGD("Delete render instance.");
    // The printer takes the page, and releases it when it has no ribbon for it.
    if (!m_printer->SetRibbon(std::move(image))) {
        Fail(Format("Page %u could not be prepared for ribbon type %u", static_cast<unsigned>(m_page),
                    static_cast<unsigned>(m_settings.Ribbon())));
        return false;
    }
    if (IsCancelled()) {
        return false;
    }
    if (!m_printer->Print()) {
        Fail(Format("Printing page %u failed: the printer did not accept a command", static_cast<unsigned>(m_page)));
        return false;
    }
    if (m_settings.IsCardEndPage()) {
        CountCardImpressions(m_settings.IsDuplex() ? 2 : 1);
    }
    return true;
}

bool CardJob::EndPage()
{
    LOGD("EndPage method in.");
    if (m_settings.IsCardEndPage() && m_printer) {
        m_printer.reset();
        LOGD("EndPage Delete printer instance.");
    }
    bool ended = !Stopped();
    if (ended && m_settings.Bidirection() && m_settings.IsCardEndPage() && !WaitForPrinter()) {
        Fail(Format("The printer did not report a ready status after page %u", static_cast<unsigned>(m_page)));
        ended = false;
    }
    if (ended && Stopped()) {
        ended = false;
    }
    if (!ended) {
        FailPage(Format("The printer did not finish page %u", static_cast<unsigned>(m_page)));
        return false;
    }
    sleep(1);
    return true;
}

void CardJob::EndDoc()
{
    LOGD("EndDoc method in.");
    if (m_printer && !Stopped()) {
        LOGD("Only one page but selected duplex, print last page");
        // A failed command here fails the job like any other printed card.
        if (!m_printer->PrintSimplex()) {
            Fail(Format("Printing the last card (page %u) failed: the printer did not accept a command",
                        static_cast<unsigned>(m_page)));
        } else {
            CountCardImpressions(1);
        }
        if (m_settings.Bidirection()) {
            WaitForPrinter();
        }
    }
    if (m_page == 0) {
        LOGE("No pages were found.");
        Fail("No pages were found.");
    }
}
