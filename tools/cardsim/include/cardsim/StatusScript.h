#pragma once
// The printer's status as a script: what the 40-byte status block says at each
// status query. Entries are separated by commas, semicolons or new lines; each
// is "[N*]item[+item...]" with the items
//   ready | notready | busy | error[=HEX] | warning[=HEX] | buffer=N | main=HEX
// and the optional N* repeating it for N queries. The last entry holds for every
// later query. "#" starts a comment. Example: "3*notready, buffer=1, ready".
// Without a script every query sees a healthy, ready printer.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cardsim {

using StatusBlock = std::array<std::uint8_t, 40>;

class StatusScript {
public:
    static const std::uint32_t kReady = 0x4D000201;
    static const std::uint32_t kNotReady = 0x4D000101;
    static const std::uint32_t kBusy = 0x4D000A01;
    static const std::uint32_t kNoError = 0x45000000;
    static const std::uint32_t kNoWarning = 0x57000000;
    static const std::uint8_t kHealthyBuffer = 8;

    // Parses the script text; on failure error names the entry that did not fit.
    bool parse(const std::string& text, std::string& error);
    // The block for the next status query.
    StatusBlock next();
    std::size_t queries() const { return m_queries; }

    static StatusBlock makeBlock(std::uint32_t main, std::uint32_t error, std::uint32_t warning, std::uint8_t buffer);

private:
    struct Entry {
        std::uint32_t main = kReady;
        std::uint32_t error = kNoError;
        std::uint32_t warning = kNoWarning;
        std::uint8_t buffer = kHealthyBuffer;
        unsigned repeat = 1;
    };
    static bool parseEntry(const std::string& text, Entry& entry);
    static bool parseItem(const std::string& item, Entry& entry);

    std::vector<Entry> m_entries;
    std::size_t m_index = 0;
    unsigned m_used = 0;
    std::size_t m_queries = 0;
};

}  // namespace cardsim
