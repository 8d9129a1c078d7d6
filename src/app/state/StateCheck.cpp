/*
 * Checks the saved state before PAPPL loads it and, where it is damaged, puts together a usable
 * one from its good parts and the earlier copy. Parse splits the text into system settings (the
 * head) and printer entries, each with a problem text that is empty when the entry is good. Repair
 * works on strings alone and reports what it dropped or took over; Load and KeepEarlier do the
 * file work around it. The caller supplies the check of device and driver, which for both of these
 * is CreatePrinterProblem. KeepEarlier accepts only an intact state, so the copy Repair falls back
 * on is not overwritten by a damaged one.
 */
#include "state/StateCheck.h"

#include <cups/cups.h>
#include <pappl/pappl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "devices/CardsimDevice.h"
#include "driver/ModelCatalog.h"

namespace StateCheck {
namespace {

const char* const kPrinterStart = "<Printer";
const char* const kPrinterEnd = "</Printer>";

// Numbers count from 1 and lines carry no newline; whoever joins them again adds it.
struct Line {
    int number;
    std::string text;
};

// `text` holds the entry's lines as they were read, so a kept entry is written back unchanged.
// `name` and `id` are filled only when the definition line could be read.
struct Entry {
    int line = 0;
    std::string name;
    int id = 0;
    std::string text;
    std::string problem;
};

struct Parsed {
    std::string head;
    std::vector<Entry> printers;
    int cutAfterLine = 0;  // the last whole line when the file ends inside a line
    bool headDamaged = false;
};

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A line the state's writer could have written: no control character but tabs.
bool Readable(const std::string& line)
{
    // Bytes from 0x80 up pass, so UTF-8 names and settings are not taken for damage.
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

std::vector<Line> SplitLines(const std::string& text, int* cutAfterLine)
{
    std::vector<Line> lines;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            *cutAfterLine = number;
            break;
        }
        lines.push_back({++number, text.substr(start, end - start)});
        start = end + 1;
    }
    return lines;
}

// "<Printer id=.. name=.. did=.. uri=.. driver=..>" as PAPPL reads it: the five
// options and nothing else, with an id above 0.
std::string ReadDefinition(const std::string& line, Entry& entry, std::string& uri, std::string& driver)
{
    std::string value = line.substr(std::char_traits<char>::length(kPrinterStart));
    if (value.empty() || value.back() != '>') {
        return "its first line is not a printer definition";
    }
    value.pop_back();
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(value.c_str(), 0, &options);
    const char* id = cupsGetOption("id", count, options);
    const char* name = cupsGetOption("name", count, options);
    const char* did = cupsGetOption("did", count, options);
    const char* uriValue = cupsGetOption("uri", count, options);
    const char* driverValue = cupsGetOption("driver", count, options);
    // With exactly five options and all five names present, there is no room for an unknown one.
    const bool whole = count == 5 && id != nullptr && strtol(id, nullptr, 10) > 0 && name != nullptr &&
                       did != nullptr && uriValue != nullptr && driverValue != nullptr;
    if (whole) {
        // The values belong to the option array, so they are copied before cupsFreeOptions.
        entry.id = static_cast<int>(strtol(id, nullptr, 10));
        entry.name = name;
        uri = uriValue;
        driver = driverValue;
    }
    cupsFreeOptions(count, options);
    return whole ? "" : "its first line is not a printer definition";
}

// The entry from its "<Printer" line up to its "</Printer>" or where the next
// entry or the file begins; `next` is left on the line after it.
Entry ReadEntry(const std::vector<Line>& lines, size_t& next, const PrinterCheck& check)
{
    Entry entry;
    entry.line = lines[next].number;
    std::string uri;
    std::string driver;
    entry.problem = ReadDefinition(lines[next].text, entry, uri, driver);
    // The check needs the uri and driver, which are set only when the definition was read whole.
    if (entry.problem.empty()) {
        entry.problem = check(uri, driver);
    }
    entry.text = lines[next].text + "\n";
    bool closed = false;
    // A closing line is consumed, but the "<Printer" line of a next entry is not: an entry that
    // lacks its end costs only itself, and the following one is read normally.
    for (++next; next < lines.size() && !closed && !StartsWith(lines[next].text, kPrinterStart); ++next) {
        const Line& line = lines[next];
        // Only the first problem is kept; the rest of the entry is still read, to get past it.
        if (entry.problem.empty() && !Readable(line.text)) {
            entry.problem = "line " + std::to_string(line.number) + " is damaged";
        }
        entry.text += line.text + "\n";
        closed = line.text == kPrinterEnd;
    }
    if (!closed && entry.problem.empty()) {
        entry.problem = "its entry is cut short";
    }
    return entry;
}

// The first good entry with an id or name keeps it. Entries that already have a problem are passed
// over, so a broken one cannot push out a good one after it.
void RefuseRepeats(std::vector<Entry>& printers)
{
    std::set<int> ids;
    std::set<std::string> names;
    for (Entry& entry : printers) {
        if (!entry.problem.empty()) {
            continue;
        }
        if (!ids.insert(entry.id).second) {
            entry.problem = "another printer has the same id";
        } else if (!names.insert(entry.name).second) {
            entry.problem = "another printer has the same name";
        }
    }
}

Parsed Parse(const std::string& text, const PrinterCheck& check)
{
    Parsed parsed;
    const std::vector<Line> lines = SplitLines(text, &parsed.cutAfterLine);
    size_t next = 0;
    while (next < lines.size()) {
        // ReadEntry moves `next` on by at least one line, so the loop ends.
        if (StartsWith(lines[next].text, kPrinterStart)) {
            parsed.printers.push_back(ReadEntry(lines, next, check));
            continue;
        }
        parsed.headDamaged = parsed.headDamaged || !Readable(lines[next].text);
        // Lines outside an entry count as head wherever they stand, so those found between
        // printers come before all printers in a repaired text.
        parsed.head += lines[next].text + "\n";
        ++next;
    }
    RefuseRepeats(parsed.printers);
    return parsed;
}

bool Damaged(const Parsed& parsed)
{
    if (parsed.cutAfterLine > 0 || parsed.headDamaged) {
        return true;
    }
    for (const Entry& entry : parsed.printers) {
        if (!entry.problem.empty()) {
            return true;
        }
    }
    return false;
}

// An entry whose definition could not be read has no name, and its line number stands in.
std::string Described(const Entry& entry)
{
    return entry.name.empty() ? "at line " + std::to_string(entry.line) : "'" + entry.name + "'";
}

// A match on either id or name is enough, since both must be unique in the state.
bool Holds(const std::vector<Entry>& printers, const Entry& wanted)
{
    for (const Entry& entry : printers) {
        if (entry.problem.empty() && (entry.id == wanted.id || entry.name == wanted.name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// If the current state holds printer 1 whole and printer 2 cut short, and the earlier one holds
// both, the result has 1 from the current state and 2 from the earlier one, with messages for the
// drop and the replacement.
Repaired Repair(const std::string& current, const std::string& earlier, const std::string& earlierName,
                const PrinterCheck& check)
{
    Repaired repaired;
    const Parsed parsed = Parse(current, check);
    repaired.damaged = Damaged(parsed);
    if (parsed.cutAfterLine > 0) {
        repaired.messages.push_back("The state is cut short after line " + std::to_string(parsed.cutAfterLine) + ".");
    }
    if (parsed.headDamaged) {
        repaired.messages.push_back("The state's system settings are damaged.");
    }
    const Parsed before = earlier.empty() ? Parsed{} : Parse(earlier, check);
    // The earlier head is used only if it is whole itself; otherwise the current one stays,
    // damaged or not.
    const bool headFromEarlier = (parsed.headDamaged || current.empty()) && !earlier.empty() && !before.headDamaged;
    repaired.text = headFromEarlier ? before.head : parsed.head;
    std::vector<Entry> kept;
    for (const Entry& entry : parsed.printers) {
        if (entry.problem.empty()) {
            kept.push_back(entry);
            repaired.text += entry.text;
        } else {
            repaired.messages.push_back("Dropping printer " + Described(entry) + " from the state (line " +
                                        std::to_string(entry.line) + "): " + entry.problem + ".");
        }
    }
    // An undamaged state stands alone. Adding from the earlier one here would bring back printers
    // deleted since it was kept.
    if (!repaired.damaged && !current.empty()) {
        return repaired;
    }
    // An empty current state is no damage in itself, but with an earlier state to draw on, the
    // result differs from the file, and this flag makes Load use the repaired text.
    repaired.damaged = repaired.damaged || !earlier.empty();
    for (const Entry& entry : before.printers) {
        // `kept` grows with the entries added here, so the current state's version wins and later
        // earlier entries are compared with these too.
        if (entry.problem.empty() && !Holds(kept, entry)) {
            kept.push_back(entry);
            repaired.text += entry.text;
            repaired.messages.push_back("Printer '" + entry.name + "' comes from the earlier state '" + earlierName +
                                        "'.");
        }
    }
    return repaired;
}

bool Intact(const std::string& text, const PrinterCheck& check)
{
    return !text.empty() && !Damaged(Parse(text, check));
}

// The texts complete Repair's "Dropping printer ...: " message, so they start in lower case and
// have no full stop.
std::string CreatePrinterProblem(const std::string& deviceUri, const std::string& driver)
{
    if (ModelCatalog::Find(driver) == nullptr) {
        return "its driver '" + driver + "' is not known";
    }
    if (!papplDeviceIsSupported(deviceUri.c_str())) {
        return "its device '" + deviceUri + "' is not supported";
    }
    std::string problem;
    if (!CardsimDevice::CheckUri(deviceUri.c_str(), &problem)) {
        return "its device '" + deviceUri + "' cannot be used: " + problem;
    }
    return "";
}

namespace {

// A file that cannot be opened gives the same empty string as an empty one, and Repair treats both
// as a state to be filled from the earlier copy.
std::string ReadFile(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[65536];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    // O_NOFOLLOW makes the open fail if the name is a symbolic link. The mode keeps a newly
    // created file to its owner.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so each round goes on from what is already
        // written.
        const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
        if (count <= 0 && errno != EINTR) {
            break;
        }
        written += count > 0 ? static_cast<size_t>(count) : 0;
    }
    // Some write errors show only at close, so its result counts too.
    return close(fd) == 0 && written == bytes.size();
}

}  // namespace

void Load(pappl_system_t* system, const std::string& path)
{
    const std::string earlierPath = path + kEarlierSuffix;
    const Repaired repaired = Repair(ReadFile(path), ReadFile(earlierPath), earlierPath, CreatePrinterProblem);
    for (const std::string& message : repaired.messages) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s: %s", path.c_str(), message.c_str());
    }
    // Also the way for a first start, where neither file exists: PAPPL is given the path as it is.
    if (!repaired.damaged) {
        papplSystemLoadState(system, path.c_str());
        return;
    }
    // PAPPL loads from a file: the repaired state goes to one beside the
    // state, which the next save replaces.
    const std::string loadable = path + ".load";
    // If the file cannot be written whole, no state is loaded, rather than part of one.
    if (WriteFile(loadable, repaired.text)) {
        papplSystemLoadState(system, loadable.c_str());
    } else {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to write '%s': %s", loadable.c_str(), strerror(errno));
    }
    // Runs after a failed write too, so a partial file does not stay behind.
    unlink(loadable.c_str());
}

void KeepEarlier(const std::string& path)
{
    if (!Intact(ReadFile(path), CreatePrinterProblem)) {
        return;
    }
    // A second name for the same file, renamed over the earlier state: the
    // earlier state is always a whole file.
    const std::string link = path + kEarlierSuffix + ".tmp";
    // link() fails if the name exists. One can be left even by a successful call, as rename() does
    // nothing when both names already belong to the same file.
    unlink(link.c_str());
    // `::link` is the system call; the local string hides the plain name. Both names share one
    // file until the state is saved again, so the earlier state stays as it is only if a save puts
    // a new file in place instead of writing into this one.
    if (::link(path.c_str(), link.c_str()) != 0 || rename(link.c_str(), (path + kEarlierSuffix).c_str()) != 0) {
        unlink(link.c_str());
    }
}

}  // namespace StateCheck
