#pragma once
// A job option of a model's PPD that no standard IPP attribute covers, offered
// as a vendor attribute of the printer: its IPP name is the PPD keyword in
// IPP's spelling ("BrightnessF" -> "brightness-f"). An option whose choices are
// all numbers is an integer that takes exactly the numbers of its choices; any
// other option is a keyword, the choice's name in lower case. The PPD's texts
// are the option's and the choices' labels.

#include <cups/ipp.h>
#include <cups/ppd.h>

#include <string>
#include <vector>

class VendorOption {
public:
    // The options of the PPD that become vendor attributes, in the order of
    // the PPD's groups.
    static std::vector<VendorOption> FromPpd(ppd_file_t* ppd);
    // Options that standard attributes set (media, resolution, sides, colour mode).
    static bool IsCoveredByStandardAttribute(const std::string& ppdKeyword);
    // "BrightnessF" -> "brightness-f", "CMS" -> "cms", "RWBrimoArea" -> "rw-brimo-area".
    static std::string AttributeName(const std::string& ppdKeyword);

    const std::string& Name() const { return m_name; }
    const std::string& PpdKeyword() const { return m_keyword; }
    // "Brightness, front".
    const std::string& Label() const { return m_label; }
    // The PPD group's text: "Front side image".
    const std::string& Group() const { return m_group; }
    bool IsInteger() const { return m_integer; }

    // The IPP values of the choices in PPD order, with their labels.
    std::vector<std::string> Values() const;
    // The label of the choice an IPP value selects ("ymckhalf" -> "YMCK half
    // panel"); the value itself when it selects none.
    std::string LabelOf(const std::string& value) const;

    // The PPD choice an IPP value selects: a keyword by its name (any case), a
    // number by its value; empty when the value is not one of the choices.
    std::string ChoiceFor(const std::string& value) const;
    // Whether an IPP attribute carries one value of the option's syntax that
    // is one of its choices.
    bool Accepts(ipp_attribute_t* attr) const;
    // The IPP value of the PPD's default choice.
    std::string DefaultValue() const;
    // Adds "<name>-supported" and "<name>-default" to the driver's attributes.
    void AddPrinterAttributes(ipp_t* attrs) const;

private:
    struct Choice {
        std::string ppdName;
        std::string keyword;
        std::string label;
        int number = 0;
    };
    static VendorOption FromPpdOption(const ppd_option_t& option, const std::string& group);
    static void AddGroup(const ppd_group_t& group, std::vector<VendorOption>* options);
    std::string ValueOf(const Choice& choice) const;
    const Choice* Find(const std::string& value) const;

    std::string m_name;
    std::string m_keyword;
    std::string m_label;
    std::string m_group;
    std::string m_defaultChoice;
    bool m_integer = false;
    std::vector<Choice> m_choices;
};
