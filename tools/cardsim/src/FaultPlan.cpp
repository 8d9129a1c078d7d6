#include "cardsim/FaultPlan.h"

#include <cstdlib>

namespace cardsim {

namespace {

bool toCount(const std::string& text, std::size_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value > 0;
}

} // namespace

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
        bool ok = false;
        if (key == "noreply")
            ok = toCount(arg, noReplyAt);
        else if (key == "close")
            ok = toCount(arg, closeAt);
        else if (key == "stopread")
            ok = toCount(arg, stopReadAt);
        else if (key == "short") {
            const std::size_t colon = arg.find(':');
            ok = toCount(arg.substr(0, colon), shortReplyAt);
            if (ok && colon != std::string::npos)
                ok = toCount(arg.substr(colon + 1), shortReplyLength);
        }
        if (!ok) {
            error = "fault \"" + item + "\" is not understood (noreply=N, short=N[:LEN], close=N, stopread=N)";
            return false;
        }
    }
    return true;
}

} // namespace cardsim
