/*
 * Plays back a scripted series of status answers. parse() cuts the text into entries, parseEntry()
 * splits an entry into a repeat count and items, and parseItem() sets one field per item. next()
 * then returns one block per query, staying on an entry until its count is used up. m_index and
 * m_used hold the position between calls, and parse() resets both.
 */
#include "cardsim/StatusScript.h"

#include <cstdlib>

namespace cardsim {

namespace {

std::string trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    const std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The whole text has to be a number: strtoul stops at the first foreign character, so "12x" leaves
// end short of the terminator and is refused. A leading minus is refused because strtoul would
// negate it into a large unsigned value. value can be overwritten even when the result is false.
bool parseNumber(const std::string& text, int base, unsigned long max, unsigned long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, base);
    return *end == '\0' && value <= max && text[0] != '-';
}

void putBigEndian(StatusBlock& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v >> 24);
    b[at + 1] = std::uint8_t(v >> 16);
    b[at + 2] = std::uint8_t(v >> 8);
    b[at + 3] = std::uint8_t(v);
}

}  // namespace

// Bytes that are not set here stay zero; the three words are stored high byte first.
StatusBlock StatusScript::makeBlock(std::uint32_t main, std::uint32_t error, std::uint32_t warning, std::uint8_t buffer)
{
    StatusBlock b{};
    putBigEndian(b, 16, main);
    putBigEndian(b, 24, error);
    putBigEndian(b, 28, warning);
    b[39] = buffer;
    return b;
}

// Changes only the field the item names, so the others keep what they had. Items apply from left
// to right and a later one wins: "ready+busy" ends as busy. Codes are read as hexadecimal, the
// buffer as decimal 0 to 255.
bool StatusScript::parseItem(const std::string& item, Entry& e)
{
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string arg = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    unsigned long v = 0;
    if (key == "ready" && arg.empty())
        e.main = kReady;
    else if (key == "notready" && arg.empty())
        e.main = kNotReady;
    else if (key == "busy" && arg.empty())
        e.main = kBusy;
    else if (key == "main" && parseNumber(arg, 16, 0xFFFFFFFFul, v))
        e.main = std::uint32_t(v);
    else if (key == "error" && arg.empty())
        e.error = kNoError + 1;
    else if (key == "error" && parseNumber(arg, 16, 0xFFFFFFFFul, v))
        e.error = std::uint32_t(v);
    else if (key == "warning" && arg.empty())
        e.warning = kNoWarning + 1;
    else if (key == "warning" && parseNumber(arg, 16, 0xFFFFFFFFul, v))
        e.warning = std::uint32_t(v);
    else if (key == "buffer" && parseNumber(arg, 10, 255, v))
        e.buffer = std::uint8_t(v);
    else
        return false;
    return true;
}

// For example, "3*busy+buffer=40" gives repeat 3, the busy state and buffer 40. A count of 0 is
// refused.
bool StatusScript::parseEntry(const std::string& text, Entry& e)
{
    std::string rest = text;
    const std::size_t star = rest.find('*');
    if (star != std::string::npos) {
        unsigned long n = 0;
        if (!parseNumber(trim(rest.substr(0, star)), 10, 1000000, n) || n == 0)
            return false;
        e.repeat = unsigned(n);
        rest = rest.substr(star + 1);
    }
    std::size_t start = 0;
    // The end position is included, so a trailing '+' yields an empty item, which parseItem
    // refuses.
    while (start <= rest.size()) {
        const std::size_t plus = rest.find('+', start);
        const std::string item = trim(rest.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (!parseItem(item, e))
            return false;
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    return true;
}

// Commas, semicolons and line ends all separate entries; '#' hides the rest of its line,
// separators included.
bool StatusScript::parse(const std::string& text, std::string& error)
{
    m_entries.clear();
    m_index = 0;
    m_used = 0;
    std::string clean;
    bool comment = false;
    for (char c : text) {
        if (c == '#')
            comment = true;
        if (c == '\n')
            comment = false;
        if (!comment)
            clean += (c == '\n' || c == ';') ? ',' : c;
    }
    std::size_t start = 0;
    while (start <= clean.size()) {
        const std::size_t comma = clean.find(',', start);
        const std::string piece =
            trim(clean.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Blank lines and doubled or trailing separators give empty pieces, which are skipped.
        if (!piece.empty()) {
            Entry e;
            if (!parseEntry(piece, e)) {
                error = "status script entry \"" + piece + "\" is not understood";
                return false;
            }
            m_entries.push_back(e);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// An empty script answers ready with no error.
StatusBlock StatusScript::next()
{
    ++m_queries;
    if (m_entries.empty())
        return makeBlock(kReady, kNoError, kNoWarning, kHealthyBuffer);
    const Entry& e = m_entries[m_index];
    const StatusBlock b = makeBlock(e.main, e.error, e.warning, e.buffer);
    // The last entry is never left, so it answers all further queries. With "2*notready,ready" the
    // first two calls return not ready and every later one ready.
    if (++m_used >= e.repeat && m_index + 1 < m_entries.size()) {
        ++m_index;
        m_used = 0;
    }
    return b;
}

}  // namespace cardsim
