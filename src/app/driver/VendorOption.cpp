/*
 * Turns the options of a PPD into IPP vendor attributes and maps values between the two. FromPpd
 * walks the groups through AddGroup, and FromPpdOption settles once whether an option is an
 * integer or a keyword; the later methods branch on that flag. Incoming values go through Find,
 * which ChoiceFor, LabelOf and Accepts share, while ValueOf produces the outgoing form, so what is
 * advertised can be looked up again.
 */
#include "driver/VendorOption.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseInteger(const char* text, int* value)
{
    // Without this test an empty text would pass as 0, since strtol then leaves end at the
    // terminator.
    if (*text == '\0') {
        return false;
    }
    char* end = nullptr;
    const long parsed = strtol(text, &end, 10);
    // The whole text must be a number: "12" gives 12, but "12a" stops at the "a" and fails. On
    // failure the caller's value stays untouched.
    if (*end != '\0' || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be as a signed char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

bool VendorOption::IsCoveredByStandardAttribute(const std::string& ppdKeyword)
{
    // media, printer-resolution, sides and print-color-mode; DualSidePrinting
    // and MonoPrint repeat what sides and print-color-mode set.
    static const char* const kCovered[] = {"PageSize",   "PageRegion",       "Resolution", "Duplex",
                                           "ColorModel", "DualSidePrinting", "MonoPrint"};
    return std::any_of(std::begin(kCovered), std::end(kCovered),
                       [&](const char* covered) { return ppdKeyword == covered; });
}

std::string VendorOption::AttributeName(const std::string& ppdKeyword)
{
    std::string name;
    for (size_t i = 0; i < ppdKeyword.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ppdKeyword[i]);
        // A hyphen goes before a capital that follows a small letter, or that ends a run of
        // capitals and starts a word. In "RWBrimoArea" the W gets none (R before it, B after it),
        // the B gets one (W before, r after) and the A gets one (o before). A capital after a
        // digit gets none.
        if (std::isupper(c) && i > 0) {
            const bool afterLower = std::islower(static_cast<unsigned char>(ppdKeyword[i - 1]));
            const bool endsAcronym = i + 1 < ppdKeyword.size() &&
                                     std::isupper(static_cast<unsigned char>(ppdKeyword[i - 1])) &&
                                     std::islower(static_cast<unsigned char>(ppdKeyword[i + 1]));
            if (afterLower || endsAcronym) {
                name += '-';
            }
        }
        name += static_cast<char>(std::tolower(c));
    }
    return name;
}

VendorOption VendorOption::FromPpdOption(const ppd_option_t& option, const std::string& group)
{
    VendorOption vendor;
    vendor.m_keyword = option.keyword;
    vendor.m_name = AttributeName(option.keyword);
    vendor.m_label = option.text;
    vendor.m_group = group;
    vendor.m_defaultChoice = option.defchoice;
    // Holds until one choice fails to parse, so a single non-numeric choice makes the whole option
    // a keyword.
    vendor.m_integer = true;
    for (int i = 0; i < option.num_choices; ++i) {
        Choice choice;
        choice.ppdName = option.choices[i].choice;
        choice.keyword = Lower(choice.ppdName);
        choice.label = option.choices[i].text;
        // The parse stands left of && so that it runs for each choice, even after an earlier one
        // has failed.
        vendor.m_integer = ParseInteger(choice.ppdName.c_str(), &choice.number) && vendor.m_integer;
        vendor.m_choices.push_back(choice);
    }
    return vendor;
}

void VendorOption::AddGroup(const ppd_group_t& group, std::vector<VendorOption>* options)
{
    for (int i = 0; i < group.num_options; ++i) {
        const ppd_option_t& option = group.options[i];
        // An option without choices would count as an integer and have no default, so it is
        // dropped here.
        if (!IsCoveredByStandardAttribute(option.keyword) && option.num_choices > 0) {
            options->push_back(FromPpdOption(option, group.text));
        }
    }
    // Options in a subgroup carry the subgroup's text as their group and follow the parent group's
    // own options.
    for (int i = 0; i < group.num_subgroups; ++i) {
        AddGroup(group.subgroups[i], options);
    }
}

std::vector<VendorOption> VendorOption::FromPpd(ppd_file_t* ppd)
{
    std::vector<VendorOption> options;
    for (int i = 0; i < ppd->num_groups; ++i) {
        AddGroup(ppd->groups[i], &options);
    }
    return options;
}

std::string VendorOption::ValueOf(const Choice& choice) const
{
    // The number is written afresh, so a choice named "05" has the IPP value "5".
    return m_integer ? std::to_string(choice.number) : choice.keyword;
}

// The pointer refers into m_choices and is null when nothing matches. If several choices match,
// the first in PPD order wins.
const VendorOption::Choice* VendorOption::Find(const std::string& value) const
{
    int number = 0;
    // Text that is no number must stop here; otherwise number would stay 0 and select a choice of
    // 0.
    if (m_integer && !ParseInteger(value.c_str(), &number)) {
        return nullptr;
    }
    const std::string wanted = Lower(value);
    for (const Choice& choice : m_choices) {
        if (m_integer ? choice.number == number : choice.keyword == wanted) {
            return &choice;
        }
    }
    return nullptr;
}

std::string VendorOption::ChoiceFor(const std::string& value) const
{
    const Choice* choice = Find(value);
    return choice != nullptr ? choice->ppdName : "";
}

std::vector<std::string> VendorOption::Values() const
{
    std::vector<std::string> values;
    for (const Choice& choice : m_choices) {
        values.push_back(ValueOf(choice));
    }
    return values;
}

std::string VendorOption::LabelOf(const std::string& value) const
{
    const Choice* choice = Find(value);
    // A choice with an empty label also falls back to the value, so a non-empty value never yields
    // an empty text.
    return choice != nullptr && !choice->label.empty() ? choice->label : value;
}

bool VendorOption::Accepts(ipp_attribute_t* attr) const
{
    if (ippGetCount(attr) != 1) {
        return false;
    }
    const ipp_tag_t tag = ippGetValueTag(attr);
    if (m_integer) {
        // The tag is tested first, so the integer is read only from an integer attribute.
        return tag == IPP_TAG_INTEGER && Find(std::to_string(ippGetInteger(attr, 0))) != nullptr;
    }
    // A keyword compares exactly: "YMCKO" is not the keyword "ymcko".
    const char* keyword = ippGetString(attr, 0, nullptr);
    // Find ignores case, so the last comparison is what rejects capitals.
    return tag == IPP_TAG_KEYWORD && keyword != nullptr && Find(keyword) != nullptr && Lower(keyword) == keyword;
}

std::string VendorOption::DefaultValue() const
{
    for (const Choice& choice : m_choices) {
        // Compares the PPD's own spelling, case included; a default that names no choice falls
        // back to the first one.
        if (choice.ppdName == m_defaultChoice) {
            return ValueOf(choice);
        }
    }
    return m_choices.empty() ? "" : ValueOf(m_choices.front());
}

void VendorOption::AddPrinterAttributes(ipp_t* attrs) const
{
    const std::string supported = m_name + "-supported";
    const std::string defaultName = m_name + "-default";
    if (m_integer) {
        // Every value the option takes, so that clients see its range and step.
        std::vector<int> numbers;
        for (const Choice& choice : m_choices) {
            numbers.push_back(choice.number);
        }
        // PPD order need not be numeric: choices 10, -5, 0 are listed as -5, 0, 10.
        std::sort(numbers.begin(), numbers.end());
        ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supported.c_str(), static_cast<int>(numbers.size()),
                       numbers.data());
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaultName.c_str(), std::atoi(DefaultValue().c_str()));
        return;
    }
    std::vector<const char*> keywords;
    for (const Choice& choice : m_choices) {
        // These pointers borrow from m_choices, which stays unchanged during the call; libcups
        // copies the strings into the attribute.
        keywords.push_back(choice.keyword.c_str());
    }
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(keywords.size()),
                  nullptr, keywords.data());
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaultName.c_str(), nullptr, DefaultValue().c_str());
}
