/*
 * Collects a job's settings as a CUPS option list that starts empty and is freed with the object.
 * The setters end in Add, where cupsAddOption replaces a keyword already in the list, so the later
 * of two calls for one keyword wins.
 */
#include "driver/JobOptions.h"

JobOptions::~JobOptions()
{
    cupsFreeOptions(m_count, m_options);
}

void JobOptions::Add(const std::string& keyword, const std::string& choice)
{
    // The call may move the array, so the pointer goes in by address and the returned count is
    // kept with it.
    m_count = cupsAddOption(keyword.c_str(), choice.c_str(), m_count, &m_options);
}

std::string JobOptions::Get(const std::string& ppdKeyword) const
{
    const char* value = cupsGetOption(ppdKeyword.c_str(), m_count, m_options);
    return value != nullptr ? value : "";
}

void JobOptions::SetSides(const std::string& sides)
{
    if (sides == "two-sided-long-edge") {
        Add("Duplex", "DuplexNoTumble");
    } else if (sides == "two-sided-short-edge") {
        Add("Duplex", "DuplexTumble");
    } else {
        // Unknown or empty text also means one-sided.
        Add("Duplex", "None");
    }
}

void JobOptions::SetMonochrome(bool monochrome)
{
    Add("ColorModel", monochrome ? "Gray" : "RGB");
}

void JobOptions::SetResolution(int xdpi, int ydpi)
{
    // 300 by 300 gives "300dpi", 300 by 600 gives "300x600dpi".
    Add("Resolution",
        xdpi == ydpi ? std::to_string(xdpi) + "dpi" : std::to_string(xdpi) + "x" + std::to_string(ydpi) + "dpi");
}

void JobOptions::SetVendorValues(const std::vector<VendorOption>& options,
                                 const std::map<std::string, std::string>& job,
                                 const std::map<std::string, std::string>& printerDefaults)
{
    for (const VendorOption& option : options) {
        // A job value that fits no choice is left out and the printer's default takes its place.
        for (const auto* values : {&job, &printerDefaults}) {
            auto value = values->find(option.Name());
            if (value == values->end()) {
                continue;
            }
            const std::string choice = option.ChoiceFor(value->second);
            if (!choice.empty()) {
                Add(option.PpdKeyword(), choice);
                break;
            }
            // A printer default that fits no choice is noted too, so one option can leave two
            // entries here and stay unset.
            m_ignored.push_back(option.Name() + "=" + value->second);
        }
    }
}
