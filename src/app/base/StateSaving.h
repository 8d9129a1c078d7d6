#pragma once
// Saving the server's state while a client waits for the answer. PAPPL saves
// a change later, from its main loop, after it has told the client that all
// went well; a setting that could not be saved would then be reported as done.
// Set-Printer-Attributes, the Printing Defaults page and PAPPL's own pages
// that say "Changes saved." (WebWords) save at once through SaveNow and
// answer an error when the save fails.

#include <functional>

class StateSaving {
public:
    static constexpr const char* kNotSaved =
        "The change was made but could not be saved: it will be lost when the server restarts (see the log).";

    // How the state is saved; true when it was.
    static void SetSaver(std::function<bool()> save);
    // Saves the state now; true when it was saved (or no saver is set).
    static bool SaveNow();
};
