#pragma once
// A job option of a model's PPD that no standard IPP attribute covers, offered
// as a vendor attribute of the printer: its IPP name is the PPD keyword in
// IPP's spelling ("BrightnessF" -> "brightness-f"). An option whose choices are
// all numbers is an integer with the range of its choices; any other option is
// a keyword, the choice's name in lower case.

#include <cups/ipp.h>
#include <cups/ppd.h>

#include <string>
#include <vector>

class VendorOption {
public:
    // The options of the PPD that become vendor attributes, in PPD order.
    static std::vector<VendorOption> FromPpd(ppd_file_t* ppd);
    // Options that standard attributes set (media, resolution, sides, colour mode).
    static bool IsCoveredByStandardAttribute(const std::string& ppdKeyword);
    // "BrightnessF" -> "brightness-f", "CMS" -> "cms", "RWBrimoArea" -> "rw-brimo-area".
    static std::string AttributeName(const std::string& ppdKeyword);

    const std::string& Name() const { return m_name; }
    const std::string& PpdKeyword() const { return m_keyword; }
    const std::string& Label() const { return m_label; }
    bool IsInteger() const { return m_integer; }

    // The PPD choice an IPP value selects: a keyword by its name (any case), a
    // number by the nearest choice; empty when the value fits no choice.
    std::string ChoiceFor(const std::string& value) const;
    // The IPP value of the PPD's default choice.
    std::string DefaultValue() const;
    // Adds "<name>-supported" and "<name>-default" to the driver's attributes.
    void AddPrinterAttributes(ipp_t* attrs) const;

private:
    struct Choice {
        std::string ppdName;
        std::string keyword;
        int number = 0;
    };
    std::string ValueOf(const Choice& choice) const;

    std::string m_name;
    std::string m_keyword;
    std::string m_label;
    std::string m_defaultChoice;
    bool m_integer = false;
    std::vector<Choice> m_choices;
};
