/*
 * Turns the tests' spaced hex notation into bytes and copies a command's content into a vector, so
 * that both can be compared byte for byte.
 */
#include "HexBytes.h"

#include <sstream>

std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const size_t star = word.find('*');
        const int count = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
        // Without a star, star is npos and this substring is the whole word.
        const auto value = static_cast<uint8_t>(std::stoul(word.substr(0, star), nullptr, 16));
        bytes.insert(bytes.end(), static_cast<size_t>(count), value);
    }
    return bytes;
}

std::vector<uint8_t> BytesOf(const Cmd& cmd)
{
    if (cmd.IsEmpty())
        return {};
    return std::vector<uint8_t>(cmd.Data(), cmd.Data() + cmd.GetLen());
}
