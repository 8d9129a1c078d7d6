/*
 * Checks a printer's name before the printer is made and keeps the reason for a refusal until the
 * client is answered. Create clears the old reason, runs Problem, looks for a printer whose folder
 * would be the same, and calls the real creation function only if both pass. Otherwise it notes
 * the reason, which AnswerText or RefusalFor later puts in place of PAPPL's general words. The two
 * halves share only a thread-local string, so the answer must be made on the thread that tried to
 * create the printer.
 */
#include "state/PrinterNames.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "devices/CardsimDevice.h"

namespace {

// Empty means that nothing was refused. Being per thread, it keeps clients served on different
// threads from getting each other's reasons.
thread_local std::string t_refusal;

// PAPPL's words for a printer it could not add (IPP and the Add Printer page).
const char* const kRefusalWords[] = {
    "Driver '%s' cannot be used with this printer.",
    "Printer names must start with a letter or underscore and cannot contain special characters.",
    "Unable to use that driver.",
};

// Decodes each sequence instead of only checking its bit pattern, because the value itself decides
// whether the form is allowed.
bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned long value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            // A continuation byte without a lead (0x80 to 0xBF) and leads from 0xF8 on end up
            // here.
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
        static const unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Indexed by sequence length. C0 AF decodes to 0x2F, below the 0x80 a two-byte form must
        // reach; ED A0 80 decodes to 0xD800, a surrogate.
        if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

bool HasControl(const std::string& text)
{
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

struct FolderSearch {
    std::string folder;
    std::string holder;
};

void FindFolderHolder(pappl_printer_t* printer, void* data)
{
    FolderSearch* search = static_cast<FolderSearch*>(data);
    const char* name = papplPrinterGetName(printer);
    // The first match is kept; the iteration cannot be stopped, so later printers are passed over.
    if (search->holder.empty() && name != nullptr && CardsimDevice::FileName(name) == search->folder) {
        search->holder = name;
    }
}

}  // namespace

std::string PrinterNames::Problem(const std::string& name)
{
    if (name.empty()) {
        return "A printer needs a name.";
    }
    if (name == "." || name == "..") {
        return "'" + name + "' cannot name a printer: its pages could not be reached.";
    }
    if (!IsUtf8(name)) {
        return "Printer names must be UTF-8 text.";
    }
    if (HasControl(name)) {
        return "Printer names cannot contain control characters.";
    }
    if (name.find('/') != std::string::npos) {
        return "Printer names cannot contain '/'.";
    }
    return "";
}

void PrinterNames::NoteRefusal(const std::string& reason)
{
    t_refusal = reason;
}

std::string PrinterNames::RefusalFor(const char* words)
{
    if (t_refusal.empty() || words == nullptr) {
        return "";
    }
    // The words must match in full. The first entry still holds its "%s", so it matches a format
    // string, not the formatted text.
    for (const char* refusal : kRefusalWords) {
        if (strcmp(words, refusal) == 0) {
            return t_refusal;
        }
    }
    return "";
}

// PAPPL adds every printer here.
pappl_printer_t* PrinterNames::Create(PrinterCreation create, pappl_system_t* system, int printer_id,
                                      const char* printer_name, const char* driver_name, const char* device_id,
                                      const char* device_uri)
{
    // A reason left from an earlier attempt on this thread would otherwise explain a failure it
    // has nothing to do with.
    NoteRefusal("");
    // A null name becomes an empty one, which Problem refuses; past this check printer_name is not
    // null.
    std::string problem = Problem(printer_name != nullptr ? printer_name : "");
    if (problem.empty()) {
        FolderSearch search{CardsimDevice::FileName(printer_name), ""};
        papplSystemIteratePrinters(system, FindFolderHolder, &search);
        // A printer with exactly this name is not treated as a folder clash here, and the call
        // goes on to `create`.
        if (!search.holder.empty() && search.holder != printer_name) {
            problem = "The name would share its folder '" + search.folder + "' with the printer '" + search.holder +
                      "'; choose another.";
        }
    }
    if (!problem.empty()) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refusing the printer name: %s", problem.c_str());
        NoteRefusal(problem);
        // Set after the logging, which could change errno, so that the caller finds this value
        // beside the null result.
        errno = EINVAL;
        return nullptr;
    }
    return create(system, printer_id, printer_name, driver_name, device_id, device_uri);
}

std::string PrinterNames::AnswerText(const char* format, const char* text)
{
    const std::string reason = RefusalFor(format);
    if (reason.empty()) {
        return text;
    }
    // The reason is used up by one answer, so a later one on this thread does not repeat it.
    NoteRefusal("");
    return reason;
}
