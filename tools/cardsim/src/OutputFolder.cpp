/*
 * Creates a job's output folder and writes its files there. writeAll() stops only if the folder
 * can't be made; after that each file is attempted and one failure makes the result false.
 */
#include "OutputFolder.h"

#include "PreviewWriter.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

namespace cardsim {

bool OutputFolder::create() const
{
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" gives "/a", then "/a/b".
        pos = m_dir.find('/', pos + 1);
        partial = m_dir.substr(0, pos);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes from a plain file of that name, so the end result is checked to be a
    // directory.
    struct stat st;
    return ::stat(m_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OutputFolder::writeFile(const std::string& name, const std::string& content) const
{
    return writeFile(name, content.data(), content.size());
}

bool OutputFolder::writeFile(const std::string& name, const char* bytes, std::size_t size) const
{
    std::ofstream out(m_dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes, static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool OutputFolder::writeAll(Model model, const DecodeResult& result, const std::vector<std::uint8_t>* stream,
                            ReportWriter& report, Previews previews) const
{
    if (!create())
        return false;
    bool ok = true;
    std::size_t bytes = 0;
    if (stream != nullptr) {
        // Written from the captured bytes themselves: a stream is megabytes long.
        ok = writeFile("stream.bin", reinterpret_cast<const char*>(stream->data()), stream->size()) && ok;
        bytes = stream->size();
    }
    PreviewWriter pictures(model, m_dir, previews);
    ok = pictures.write(result) && ok;
    // Must precede report.json(), and follow write(), which fills the list of saved pictures.
    report.setPreviews(pictures.files());
    ok = writeFile("summary.txt", ReportWriter::summaryText(result)) && ok;
    ok = writeFile("violations.txt", ReportWriter::violationText(result)) && ok;
    ok = writeFile("report.json", report.json(result, bytes)) && ok;
    return ok;
}

}  // namespace cardsim
