#pragma once
// Which printer names the server takes, and the reason a printer is refused.
//
// A printer's name gives it its web pages, its folder of card previews and
// its job logs. The server refuses a name that would give it none of its own:
// an empty name, "." and "..", names with '/', control characters (a newline
// included) or bytes that are not UTF-8, and a name whose folder would be
// another printer's (CardsimDevice::FileName: "a b" beside "a_b").
//
// PAPPL adds every printer through papplPrinterCreate (Create-Printer, the
// Add Printer page, the saved state) and, when it fails, answers with words
// of its own ("Driver '...' cannot be used with this printer."). The
// application takes the place of papplPrinterCreate to check the name (the
// seam in pappl/ hands it to Create), and of papplClientRespondIPP to give
// the real reason instead (AnswerText); the Add Printer page gets it through
// WebWords.

#include <pappl/pappl.h>

#include <string>

class PrinterNames {
public:
    // Why `name` cannot name a printer; empty when it can.
    static std::string Problem(const std::string& name);

    // Notes why the printer being added on this thread is refused, for the
    // answer to its client.
    static void NoteRefusal(const std::string& reason);
    // The reason noted on this thread, if any, for an answer that says
    // `words` of the refusal; empty when there is none or the answer is
    // about something else.
    static std::string RefusalFor(const char* words);

    // PAPPL adds every printer with `create`, once its name passes.
    using PrinterCreation = pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*,
                                                 const char*);
    static pappl_printer_t* Create(PrinterCreation create, pappl_system_t* system, int printer_id,
                                   const char* printer_name, const char* driver_name, const char* device_id,
                                   const char* device_uri);
    // The text of an IPP answer PAPPL makes from `format` (`text` once
    // formatted): the noted reason where PAPPL's words refuse a printer.
    static std::string AnswerText(const char* format, const char* text);
};
