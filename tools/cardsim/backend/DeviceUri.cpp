/*
 * Splits a device URI into a model name and its query parameters, and reports the first problem as
 * an error text. The path is checked against the known models, then the query is cut at each
 * ampersand and every item is stored by its key. Values are decoded only after both splits, so an
 * escaped separator stays part of its value. Fault and status texts are stored here without being
 * interpreted.
 */
#include "DeviceUri.h"

#include "cardsim/Decoder.h"

#include <cctype>

namespace cardsim {

namespace {

const std::string kScheme = "cardsim:";

bool percentDecode(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist and be hexadecimal, which also keeps std::stoi from throwing.
        // "%4" at the end of the text fails here.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        // Skips the two digits; the loop's own increment passes the percent sign. "a%20b" becomes
        // "a b".
        i += 2;
    }
    return true;
}

bool setParameter(const std::string& item, DeviceUri& result, std::string& error)
{
    // Only the first equals sign separates key and value, so a value may contain more of them.
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    std::string value;
    if (eq == std::string::npos || !percentDecode(item.substr(eq + 1), value)) {
        error = "device URI parameter \"" + item + "\" is not name=value";
        return false;
    }
    if (key == "previews") {
        if (!previewsFromName(value, result.previews)) {
            error = "device URI previews \"" + value + "\" is none of none, cards, panels";
            return false;
        }
    } else if (key == "out") {
        result.outDir = value;
    } else if (key == "fault") {
        result.faults = value;
    } else if (key == "status") {
        result.status = value;
    } else {
        error = "unknown device URI parameter \"" + key + "\" (out, fault, status, previews)";
        return false;
    }
    return true;
}

}  // namespace

bool DeviceUri::parse(const std::string& uri, DeviceUri& result, std::string& error)
{
    // Clears what an earlier parse left behind. After a failure the result may hold the parameters
    // read before the error.
    result = DeviceUri();
    if (uri.compare(0, kScheme.size(), kScheme) != 0) {
        error = "device URI \"" + uri + "\" does not start with " + kScheme;
        return false;
    }
    const std::size_t query = uri.find('?');
    std::string path =
        uri.substr(kScheme.size(), query == std::string::npos ? std::string::npos : query - kScheme.size());
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // Serves only to check the name; the result keeps the text, where empty means that the URI
    // names no model.
    Model model;
    if (!path.empty() && !modelFromName(path, model)) {
        error = "unknown model \"" + path + "\" in device URI (" + modelNameList() + ")";
        return false;
    }
    result.model = path;
    if (query == std::string::npos)
        return true;
    const std::string parameters = uri.substr(query + 1);
    std::size_t start = 0;
    // Empty items are skipped, so doubled or trailing ampersands do no harm, and a repeated key
    // keeps its last value. For "out=a&fault=b" (13 characters) the items start at 0 and 6, then
    // start becomes 14 and the loop ends.
    while (start <= parameters.size()) {
        std::size_t amp = parameters.find('&', start);
        if (amp == std::string::npos)
            amp = parameters.size();
        const std::string item = parameters.substr(start, amp - start);
        if (!item.empty() && !setParameter(item, result, error))
            return false;
        start = amp + 1;
    }
    return true;
}

}  // namespace cardsim
