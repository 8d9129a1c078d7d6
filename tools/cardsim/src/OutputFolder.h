#pragma once
// Writes what the virtual printer saw into a folder: the captured stream
// ("stream.bin"), the summary ("summary.txt"), the violations ("violations.txt"),
// the JSON report ("report.json") and the card previews asked for.

#include "ReportWriter.h"
#include "cardsim/Previews.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cardsim {

class OutputFolder {
public:
    explicit OutputFolder(std::string dir) : m_dir(std::move(dir)) {}

    // Creates the folder and its missing parents.
    bool create() const;
    bool writeFile(const std::string& name, const std::string& content) const;
    bool writeFile(const std::string& name, const char* bytes, std::size_t size) const;
    bool writeAll(Model model, const DecodeResult& result, const std::vector<std::uint8_t>* stream,
                  ReportWriter& report, Previews previews = Previews::Cards) const;
    const std::string& path() const { return m_dir; }

private:
    std::string m_dir;
};

}  // namespace cardsim
