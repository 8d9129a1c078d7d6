#pragma once
// The words of the printers' options for PAPPL's web pages: every vendor
// attribute by its PPD text ("rbn" -> "Ribbon"), every keyword choice
// ("rbn.ymckhalf" -> "YMCK half panel") and every model's card
// ("media.om_cr80_..." -> "CR80 card, 86 × 54 mm"), under the keys PAPPL looks
// texts up by. They reach PAPPL through its look-up (WebWords), in every
// language: PAPPL 1.3 adds printer-strings-languages-supported to a printer's
// attributes again on every Get-Printer-Attributes once a strings file is
// added, which makes its answers invalid.

#include <map>
#include <string>

class OptionStrings {
public:
    // The text for a key; null for keys that are not the options'. An
    // attribute that two models word differently keeps the first model's words.
    static const char* Find(const std::string& key);

private:
    static std::map<std::string, std::string> Build();
};
