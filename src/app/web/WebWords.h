#pragma once
// Words of PAPPL's pages that would say the wrong thing for a card printer,
// put right in every language, and the options' words (OptionStrings): PAPPL
// looks each text up through papplLocGetString, which the application takes
// the place of (the seam in pappl/ asks Override). Strings files cannot do it: PAPPL keeps the
// first text a key is given, its own, and see OptionStrings.h.
// "Changes saved.", the banner of PAPPL's own configuration pages after a
// change, saves the state first and becomes StateSaving::kNotSaved when that
// fails.

#include <string>

class WebWords {
public:
    // The application's text for a key of PAPPL's; null for keys it leaves to PAPPL.
    static const char* Override(const std::string& key);
};
