/*
 * Builds one strings text from the models in the catalog and registers that same text under every
 * listed language. Text walks drivers, their options and the options' values, and StringsFile
 * drops keys it has already seen, so the catalog's order decides which wording wins.
 */
#include "OptionStrings.h"

#include <set>

#include "ModelCatalog.h"

namespace {

// The languages of PAPPL's own strings.
const char* const kLanguages[] = {"en", "de", "es", "fr", "it", "ja", "nb-NO"};

class StringsFile {
public:
    void Add(const std::string& key, const std::string& text)
    {
        // The insert reports whether the key is new; a repeated key adds no line, even when its
        // text differs.
        if (m_keys.insert(key).second) {
            m_text += OptionStrings::Quoted(key) + " = " + OptionStrings::Quoted(text) + ";\n";
        }
    }
    const std::string& Text() const { return m_text; }

private:
    std::set<std::string> m_keys;
    std::string m_text;
};

}  // namespace

std::string OptionStrings::Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        // Quotes and backslashes get a backslash in front, and a line break becomes a space so
        // that an entry stays on one line.
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '\n' ? ' ' : c;
    }
    return quoted + "\"";
}

std::string OptionStrings::Text()
{
    StringsFile file;
    for (const ModelDriver& driver : ModelCatalog::Drivers()) {
        file.Add("media." + ModelCatalog::CardMediaName(driver), ModelCatalog::CardLabel(driver));
        for (const VendorOption& option : ModelCatalog::Options(driver)) {
            file.Add(option.Name(), option.Label());
            // An integer option is a range of numbers, so it has a label but no entries for single
            // values.
            if (option.IsInteger()) {
                continue;
            }
            for (const std::string& value : option.Values()) {
                file.Add(option.Name() + "." + value, option.LabelOf(value));
            }
        }
    }
    return file.Text();
}

void OptionStrings::Register(pappl_system_t* system)
{
    // PAPPL keeps a pointer to the text.
    static const std::string text = Text();
    for (const char* language : kLanguages) {
        papplSystemAddStringsData(system, (std::string("/corvale-") + language + ".strings").c_str(), language,
                                  text.c_str());
    }
}
