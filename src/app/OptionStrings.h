#pragma once
// The words of the printers' options for PAPPL's web pages and clients that
// localise attributes: every vendor attribute by its PPD text ("rbn" ->
// "Ribbon"), every keyword choice ("rbn.ymckhalf" -> "YMCK half panel") and
// every model's card ("media.om_cr80_..." -> "CR80 card, 86 × 54 mm"), as the
// text of a strings file.

#include <pappl/pappl.h>

#include <string>

class OptionStrings {
public:
    // The strings file of every model's options. An attribute that two models
    // word differently keeps the first model's words.
    static std::string Text();
    // Adds the strings to each language PAPPL's pages come in, so that no
    // language shows attribute names.
    static void Register(pappl_system_t* system);
    // "text" quoted for a strings file.
    static std::string Quoted(const std::string& text);
};
