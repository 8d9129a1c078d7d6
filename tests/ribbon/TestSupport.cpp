/*
 * Supplies inputs to code that runs inside the test process and collects what it puts out. Option
 * codes go through a PPD into a JobInfo, and pages and BMP files are images filled by the row and
 * rectangle painters. The capture classes change process-wide state, descriptor 1 and the one
 * Logger, so a second LogCapture takes the logger over from the first. Finish and Take turn the
 * captured files into bytes and messages.
 */
#include "TestSupport.h"

#include <cups/ppd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Log/Logger.h"
#include "TestPpd.h"

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "cvcp_ribbon_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        // The overload with an error code reports failure without throwing a filesystem error out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

JobInfo MakeJob(printer_e model, const std::map<std::string, int>& options, int page)
{
    TestPpd ppd(static_cast<int>(model));
    for (const auto& option : options) {
        ppd.Code(option.first, std::to_string(option.second));
    }
    JobInfo job;
    // If the PPD does not open, the job is still returned, with just the page number set.
    if (ppd_file_t* file = ppd.Open()) {
        job.Initialize(file, "7");
    }
    job.SetPage(page);
    return job;
}

cups_page_header2_t MakeHeader(unsigned width, unsigned height, unsigned xdpi, unsigned ydpi)
{
    cups_page_header2_t header;
    std::memset(&header, 0, sizeof(header));
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.HWResolution[0] = xdpi;
    header.HWResolution[1] = ydpi;
    header.cupsBitsPerPixel = 24;
    // Rows are packed without padding: a width of 1000 gives 3000 bytes.
    header.cupsBytesPerLine = width * 3;
    return header;
}

xImage* MakePage(unsigned width, unsigned height, uint8_t b, uint8_t g, uint8_t r)
{
    // The caller owns the returned page and must delete it.
    xImage* page = new xImage();
    page->Create(width, height, 24);
    // The last row is inclusive, so height must be at least 1; an unsigned 0 - 1 would wrap
    // around.
    PaintRows(*page, 0, height - 1, b, g, r);
    return page;
}

void PaintRows(xImage& page, unsigned firstRow, unsigned lastRow, uint8_t b, uint8_t g, uint8_t r)
{
    for (unsigned y = firstRow; y <= lastRow; ++y) {
        unsigned char* row = page.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < page.GetWidth(); ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
}

void PaintRect(xImage& image, unsigned left, unsigned top, unsigned right, unsigned bottom, uint8_t value)
{
    const unsigned bytes = image.GetBpp() / 8;
    for (unsigned y = top; y <= bottom; ++y) {
        // Both edges belong to the rectangle: left 10 and right 19 at 24 bits fill 30 bytes from
        // byte 30. Every channel gets the same value.
        std::memset(image.GetScanLine(static_cast<int>(y)) + left * bytes, value, (right - left + 1) * bytes);
    }
}

bool WriteGreyBmp(const std::string& path, unsigned width, unsigned height, unsigned left, unsigned top,
                  unsigned right, unsigned bottom)
{
    xImage image;
    if (!image.Create(width, height, 8)) {
        return false;
    }
    std::memset(image.GetBits(), 255, image.GetDataSize());
    PaintRect(image, left, top, right, bottom, 0);
    return image.Save(path.c_str(), FIF_BMP, 0, -1);
}

StdoutCapture::StdoutCapture()
{
    // Text buffered earlier must reach the real output before the descriptor is switched.
    std::fflush(stdout);
    m_file = std::tmpfile();
    m_saved = dup(STDOUT_FILENO);
    // Without a temporary file nothing is redirected, and Finish returns no bytes.
    if (m_file != nullptr) {
        dup2(fileno(m_file), STDOUT_FILENO);
    }
}

StdoutCapture::~StdoutCapture()
{
    Finish();
}

std::vector<uint8_t> StdoutCapture::Finish()
{
    std::vector<uint8_t> bytes;
    // A negative descriptor marks a finished capture, so the destructor may call this again after
    // the test did.
    if (m_saved < 0) {
        return bytes;
    }
    // Output still buffered by stdio belongs to the capture, so it is flushed before descriptor 1
    // is put back.
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
    m_saved = -1;
    if (m_file != nullptr) {
        std::fseek(m_file, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(m_file)));
        std::rewind(m_file);
        if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
            // A short read yields nothing rather than a partly filled buffer.
            bytes.clear();
        }
        std::fclose(m_file);
        m_file = nullptr;
    }
    return bytes;
}

LogCapture::LogCapture()
{
    Logger& logger = Logger::getInstance();
    logger.stop();
    logger.setLoggerPath(0, m_dir.path() + "/");
    logger.setLoggerName(0, "cp");
    logger.start();
    Take();  // the start-up lines
}

LogCapture::~LogCapture()
{
    Logger::getInstance().stop();
}

// Reads the whole file again each time and parses only the part past m_consumed, so no message is
// returned twice.
std::vector<std::string> LogCapture::Take()
{
    std::ifstream file(m_dir.file("cp.log"), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string all = content.str();
    std::vector<std::string> messages;
    std::istringstream lines(all.size() > m_consumed ? all.substr(m_consumed) : std::string());
    m_consumed = all.size();
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "date time [tid] LEVEL message file:line"
        size_t start = line.find("] ");
        if (start == std::string::npos) {
            continue;
        }
        // Skips the level, then cuts at the last space: "d t [7] LOG_DEBUG page done a.cpp:12"
        // gives "page done".
        start = line.find(' ', start + 2);
        const size_t end = line.rfind(' ');
        if (start == std::string::npos || end == std::string::npos || end <= start) {
            continue;
        }
        messages.push_back(line.substr(start + 1, end - start - 1));
    }
    return messages;
}

}  // namespace testsupport
