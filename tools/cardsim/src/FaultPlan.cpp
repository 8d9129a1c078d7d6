/*
 * Turns a comma-separated fault list into the plan's fields, each naming the count at which a
 * fault strikes, some with a second value. Entries are stored as they are read, so a repeated key
 * overwrites the earlier one and a failed parse leaves the entries before it set.
 */
#include "cardsim/FaultPlan.h"

#include <cstdlib>

namespace cardsim {

namespace {

// The digit test comes first because strtoul would also take signs, leading blanks and trailing
// text. Zero is refused, so counts start at 1.
bool toCount(const std::string& text, std::size_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value > 0;
}

// "N" or "N:VALUE"; VALUE keeps its default when absent unless it is required.
bool toCountAndValue(const std::string& arg, std::size_t& count, std::size_t& value, bool valueRequired)
{
    // "late=3:250" arrives as "3:250" and gives count 3, value 250. Without a colon, substr takes
    // the whole text: "short=2" keeps the default length, while "late=3" fails.
    const std::size_t colon = arg.find(':');
    if (!toCount(arg.substr(0, colon), count))
        return false;
    if (colon == std::string::npos)
        return !valueRequired;
    return toCount(arg.substr(colon + 1), value);
}

}  // namespace

bool FaultPlan::parse(const std::string& spec, std::string& error)
{
    std::size_t start = 0;
    while (start < spec.size()) {
        std::size_t comma = spec.find(',', start);
        if (comma == std::string::npos)
            comma = spec.size();
        const std::string item = spec.substr(start, comma - start);
        start = comma + 1;
        if (item.empty())
            continue;
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        std::string arg = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        // Stays false for an unknown key, which therefore gets the same message as a bad number.
        bool ok = false;
        if (key == "noreply")
            ok = toCount(arg, noReplyAt);
        else if (key == "close")
            ok = toCount(arg, closeAt);
        else if (key == "stopread")
            ok = toCount(arg, stopReadAt);
        else if (key == "stall")
            ok = toCount(arg, stallAt);
        else if (key == "double")
            ok = toCount(arg, doubleAt);
        else if (key == "reset")
            ok = toCount(arg, resetAt);
        else if (key == "short")
            ok = toCountAndValue(arg, shortReplyAt, shortReplyLength, false);
        else if (key == "split")
            ok = toCountAndValue(arg, splitAt, splitLength, false);
        else if (key == "late")
            ok = toCountAndValue(arg, lateAt, lateMs, true);
        if (!ok) {
            error = "fault \"" + item +
                    "\" is not understood (noreply=N, short=N[:LEN], close=N, stopread=N, "
                    "stall=N, split=N[:AT], double=N, late=N:MS, reset=N)";
            return false;
        }
    }
    return true;
}

}  // namespace cardsim
