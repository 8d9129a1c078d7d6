/*
 * Translates between a PPD's options and IPP vendor attributes. FromPpd reads the options, leaves
 * out those that standard attributes cover, and decides for each whether it is an integer or a
 * keyword attribute. That decision steers the rest: how values are written, how a client's value
 * is matched back to a PPD choice, and whether a range or a keyword list is advertised.
 */
#include "VendorOption.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Takes a whole decimal number, sign included: "-5" passes, "12a" and an empty text do not. On
// false `value` is left unchanged.
bool ParseInteger(const char* text, int* value)
{
    if (*text == '\0') {
        return false;
    }
    char* end = nullptr;
    const long parsed = strtol(text, &end, 10);
    if (*end != '\0' || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

std::string Lower(std::string text)
{
    // The parameter is an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

bool VendorOption::IsCoveredByStandardAttribute(const std::string& ppdKeyword)
{
    // media, printer-resolution, sides and print-color-mode; DualSidePrinting
    // and MonoPrint repeat what sides and print-color-mode set.
    static const char* const kCovered[] = {"PageSize", "PageRegion", "Resolution", "Duplex",
                                           "ColorModel", "DualSidePrinting", "MonoPrint"};
    return std::any_of(std::begin(kCovered), std::end(kCovered),
                       [&](const char* covered) { return ppdKeyword == covered; });
}

std::string VendorOption::AttributeName(const std::string& ppdKeyword)
{
    std::string name;
    for (size_t i = 0; i < ppdKeyword.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ppdKeyword[i]);
        // A dash goes before a capital that follows a small letter, or that ends a run of capitals
        // and starts a word. "CardType" becomes "card-type" and "YMCKHalf" becomes "ymck-half". A
        // capital after a digit gets none: "Side2Print" becomes "side2print".
        if (std::isupper(c) && i > 0) {
            const bool afterLower = std::islower(static_cast<unsigned char>(ppdKeyword[i - 1]));
            const bool endsAcronym = i + 1 < ppdKeyword.size() && std::isupper(static_cast<unsigned char>(ppdKeyword[i - 1])) &&
                                     std::islower(static_cast<unsigned char>(ppdKeyword[i + 1]));
            if (afterLower || endsAcronym) {
                name += '-';
            }
        }
        name += static_cast<char>(std::tolower(c));
    }
    return name;
}

std::vector<VendorOption> VendorOption::FromPpd(ppd_file_t* ppd)
{
    std::vector<VendorOption> options;
    for (ppd_option_t* option = ppdFirstOption(ppd); option != nullptr; option = ppdNextOption(ppd)) {
        // Skipping options without choices means that the ones returned have at least one, which
        // AddPrinterAttributes relies on.
        if (IsCoveredByStandardAttribute(option->keyword) || option->num_choices == 0) {
            continue;
        }
        VendorOption vendor;
        vendor.m_keyword = option->keyword;
        vendor.m_name = AttributeName(option->keyword);
        vendor.m_label = option->text;
        vendor.m_defaultChoice = option->defchoice;
        vendor.m_integer = true;
        for (int i = 0; i < option->num_choices; ++i) {
            Choice choice;
            choice.ppdName = option->choices[i].choice;
            choice.keyword = Lower(choice.ppdName);
            // ParseInteger stands first so that it runs for every choice, even after one has
            // failed. A single word among the choices makes the option a keyword one: "0", "5" and
            // "Auto" are all offered as keywords.
            vendor.m_integer = ParseInteger(choice.ppdName.c_str(), &choice.number) && vendor.m_integer;
            vendor.m_choices.push_back(choice);
        }
        options.push_back(vendor);
    }
    return options;
}

std::string VendorOption::ValueOf(const Choice& choice) const
{
    return m_integer ? std::to_string(choice.number) : choice.keyword;
}

std::string VendorOption::ChoiceFor(const std::string& value) const
{
    if (!m_integer) {
        // Keywords match whatever their case, but must match in full; otherwise the result is
        // empty.
        const std::string wanted = Lower(value);
        for (const Choice& choice : m_choices) {
            if (choice.keyword == wanted) {
                return choice.ppdName;
            }
        }
        return "";
    }
    int number = 0;
    if (!ParseInteger(value.c_str(), &number)) {
        return "";
    }
    const Choice* nearest = nullptr;
    long bestDistance = LONG_MAX;
    for (const Choice& choice : m_choices) {
        const long distance = std::labs(static_cast<long>(choice.number) - number);
        // Only a strictly smaller distance replaces the choice found so far, so a tie goes to the
        // one listed first. With choices 0 and 10, 4 gives 0, and 5 gives whichever the PPD names
        // first.
        if (distance < bestDistance) {
            bestDistance = distance;
            nearest = &choice;
        }
    }
    return nearest != nullptr ? nearest->ppdName : "";
}

std::string VendorOption::DefaultValue() const
{
    for (const Choice& choice : m_choices) {
        if (choice.ppdName == m_defaultChoice) {
            return ValueOf(choice);
        }
    }
    // A default that names none of the choices falls back to the first one.
    return m_choices.empty() ? "" : ValueOf(m_choices.front());
}

void VendorOption::AddPrinterAttributes(ipp_t* attrs) const
{
    const std::string supported = m_name + "-supported";
    const std::string defaultName = m_name + "-default";
    if (m_integer) {
        auto byNumber = [](const Choice& a, const Choice& b) { return a.number < b.number; };
        const int lowest = std::min_element(m_choices.begin(), m_choices.end(), byNumber)->number;
        const int highest = std::max_element(m_choices.begin(), m_choices.end(), byNumber)->number;
        // A range also admits numbers between the choices. With 0, 50 and 100 it is 0 to 100, and
        // a submitted 30 is later taken by ChoiceFor as 50.
        ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), lowest, highest);
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaultName.c_str(), std::atoi(DefaultValue().c_str()));
        return;
    }
    std::vector<const char*> keywords;
    for (const Choice& choice : m_choices) {
        // These pointers refer to strings inside m_choices, which stay in place during the call;
        // CUPS copies the text into the attribute.
        keywords.push_back(choice.keyword.c_str());
    }
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(keywords.size()),
                  nullptr, keywords.data());
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaultName.c_str(), nullptr, DefaultValue().c_str());
}
