/*
 * Builds the whole state as text in memory and then puts it in place of the state file in one
 * step. Save writes the system's settings first, then one block per printer: its settings, its
 * driver defaults and its jobs. Each job passes through SavedJobOf, which decides what the job
 * will be after a restart; that decision picks the fields of its line and whether its attribute
 * file is written or removed. These attribute files change while the text is still being built, so
 * before the state file does. KeepEarlier has to run before the state file is replaced.
 */
#include "state/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "jobs/JobOrder.h"
#include "state/StateCheck.h"
#include "base/SystemPrinters.h"

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// PAPPL's enumerations are bits; the file holds their IPP keywords.
struct Keyword {
    // One bit of the enumeration; KeywordOf compares it whole, so a combination of bits matches no
    // entry.
    unsigned bit;
    const char* name;
};

// A value missing from its table is not saved: KeywordOf gives nullptr for it and the line is left
// out. A new PAPPL value needs an entry here to survive a restart.
const Keyword kColorModes[] = {
    {PAPPL_COLOR_MODE_AUTO, "auto"},
    {PAPPL_COLOR_MODE_AUTO_MONOCHROME, "auto-monochrome"},
    {PAPPL_COLOR_MODE_BI_LEVEL, "bi-level"},
    {PAPPL_COLOR_MODE_COLOR, "color"},
    {PAPPL_COLOR_MODE_MONOCHROME, "monochrome"},
    {PAPPL_COLOR_MODE_PROCESS_MONOCHROME, "process-monochrome"},
};
const Keyword kContents[] = {
    {PAPPL_CONTENT_AUTO, "auto"},
    {PAPPL_CONTENT_GRAPHIC, "graphic"},
    {PAPPL_CONTENT_PHOTO, "photo"},
    {PAPPL_CONTENT_TEXT, "text"},
    {PAPPL_CONTENT_TEXT_AND_GRAPHIC, "text-and-graphic"},
};
const Keyword kIdentifyActions[] = {
    {PAPPL_IDENTIFY_ACTIONS_DISPLAY, "display"},
    {PAPPL_IDENTIFY_ACTIONS_FLASH, "flash"},
    {PAPPL_IDENTIFY_ACTIONS_SOUND, "sound"},
    {PAPPL_IDENTIFY_ACTIONS_SPEAK, "speak"},
};
const Keyword kLabelModes[] = {
    {PAPPL_LABEL_MODE_APPLICATOR, "applicator"},
    {PAPPL_LABEL_MODE_CUTTER, "cutter"},
    {PAPPL_LABEL_MODE_CUTTER_DELAYED, "cutter-delayed"},
    {PAPPL_LABEL_MODE_KIOSK, "kiosk"},
    {PAPPL_LABEL_MODE_PEEL_OFF, "peel-off"},
    {PAPPL_LABEL_MODE_PEEL_OFF_PREPEEL, "peel-off-prepeel"},
    {PAPPL_LABEL_MODE_REWIND, "rewind"},
    {PAPPL_LABEL_MODE_RFID, "rfid"},
    {PAPPL_LABEL_MODE_TEAR_OFF, "tear-off"},
};
const Keyword kMediaTrackings[] = {
    {PAPPL_MEDIA_TRACKING_CONTINUOUS, "continuous"},
    {PAPPL_MEDIA_TRACKING_GAP, "gap"},
    {PAPPL_MEDIA_TRACKING_MARK, "mark"},
    {PAPPL_MEDIA_TRACKING_WEB, "web"},
};
const Keyword kScalings[] = {
    {PAPPL_SCALING_AUTO, "auto"}, {PAPPL_SCALING_AUTO_FIT, "auto-fit"}, {PAPPL_SCALING_FILL, "fill"},
    {PAPPL_SCALING_FIT, "fit"},   {PAPPL_SCALING_NONE, "none"},
};
const Keyword kSides[] = {
    {PAPPL_SIDES_ONE_SIDED, "one-sided"},
    {PAPPL_SIDES_TWO_SIDED_LONG_EDGE, "two-sided-long-edge"},
    {PAPPL_SIDES_TWO_SIDED_SHORT_EDGE, "two-sided-short-edge"},
};

// Looks for the entry equal to the whole value, not for a bit within it. Zero, an unknown bit or
// several bits together give nullptr, which callers take as "write nothing". PAPPL_SIDES_ONE_SIDED
// gives "one-sided"; the same bit combined with PAPPL_SIDES_TWO_SIDED_LONG_EDGE gives nullptr.
template <size_t N>
const char* KeywordOf(unsigned bit, const Keyword (&table)[N])
{
    for (const Keyword& keyword : table) {
        if (keyword.bit == bit) {
            return keyword.name;
        }
    }
    return nullptr;
}

// The job template attributes PAPPL takes from a job's request and reads
// when it prints the job, and what else it keeps of the request. The job's
// name, owner, id and URIs are not among them: PAPPL makes them again from
// the job's line when it loads the state, and a second copy would show twice.
const char* const kJobAttributeNames[] = {
    "client-info",
    "copies",
    "document-format-detected",
    "document-format-supplied",
    "finishings",
    "finishings-col",
    "job-hold-until",
    "job-impressions",
    "job-priority",
    "job-sheets",
    "media",
    "media-col",
    "multiple-document-handling",
    "orientation-requested",
    "output-bin",
    "page-ranges",
    "print-color-mode",
    "print-content-optimize",
    "print-darkness",
    "print-quality",
    "print-scaling",
    "print-speed",
    "printer-resolution",
    "sides",
};

// A "NAME VALUE" line as papplSystemLoadState reads it: the value runs to the
// end of the line, so a line break in it would cut it.
void AddLine(std::string& text, const char* name, const std::string& value)
{
    text += name;
    text += ' ';
    for (char c : value) {
        text += (c == '\n' || c == '\r') ? ' ' : c;
    }
    text += '\n';
}

// Null and empty both mean not set, so no line with an empty value is written. Callers can pass an
// accessor's result straight in.
void AddLineIfSet(std::string& text, const char* name, const char* value)
{
    if (value != nullptr && *value != '\0') {
        AddLine(text, name, value);
    }
}

void AddNumber(std::string& text, const char* name, long value)
{
    AddLine(text, name, std::to_string(value));
}

// A line of name="value" pairs, quoted and escaped as cupsParseOptions reads
// them; "<Printer" lines end with ">".
void AddOptions(std::string& text, const char* name, const Options& options)
{
    // The options follow the name, each with a space before it. A name of Lab "A" is written as
    // name="Lab \"A\"", and a backslash is doubled, so a quote inside a value cannot end it early.
    // Line breaks become spaces because the entry has to stay on one line.
    text += name;
    for (const auto& option : options) {
        text += ' ' + option.first + "=\"";
        for (char c : option.second) {
            if (c == '\\' || c == '"') {
                text += '\\';
            }
            text += (c == '\n' || c == '\r') ? ' ' : c;
        }
        text += '"';
    }
    // The first character of the name decides the ending, so a caller that opens a block passes
    // "<Printer" and adds the closing line itself once the block's content is written.
    text += name[0] == '<' ? ">\n" : "\n";
}

// Only the filled fields are written. With none filled the line is still there, as the bare word
// "Contact".
void AddContact(std::string& text, const pappl_contact_t& contact)
{
    Options options;
    if (contact.name[0] != '\0') {
        options.emplace_back("name", contact.name);
    }
    if (contact.email[0] != '\0') {
        options.emplace_back("email", contact.email);
    }
    if (contact.telephone[0] != '\0') {
        options.emplace_back("telephone", contact.telephone);
    }
    AddOptions(text, "Contact", options);
}

void AddMediaCol(std::string& text, const char* name, const pappl_media_col_t& media)
{
    Options options;
    const std::pair<const char*, int> numbers[] = {
        {"bottom", media.bottom_margin}, {"left", media.left_margin},      {"left-offset", media.left_offset},
        {"right", media.right_margin},   {"width", media.size_width},      {"length", media.size_length},
        {"top", media.top_margin},       {"top-offset", media.top_offset},
    };
    // Zero measures are left out, while a negative offset is not zero and so is kept. The order of
    // the pairs has no meaning, since each carries its name.
    for (const auto& number : numbers) {
        if (number.second != 0) {
            options.emplace_back(number.first, std::to_string(number.second));
        }
    }
    if (media.size_name[0] != '\0') {
        options.emplace_back("name", media.size_name);
    }
    if (media.source[0] != '\0') {
        options.emplace_back("source", media.source);
    }
    // Tracking is left out unless exactly one kind is set, because KeywordOf matches whole values
    // only.
    if (const char* tracking = KeywordOf(media.tracking, kMediaTrackings)) {
        options.emplace_back("tracking", tracking);
    }
    if (media.type[0] != '\0') {
        options.emplace_back("type", media.type);
    }
    AddOptions(text, name, options);
}

void AddSystem(std::string& text, pappl_system_t* system)
{
    // One buffer serves all the calls below. This works because AddLineIfSet copies each value
    // into the text before the next call overwrites the buffer.
    char buffer[1024];
    AddLineIfSet(text, "DNSSDName", papplSystemGetDNSSDName(system, buffer, sizeof buffer));
    AddLineIfSet(text, "Location", papplSystemGetLocation(system, buffer, sizeof buffer));
    AddLineIfSet(text, "Geolocation", papplSystemGetGeoLocation(system, buffer, sizeof buffer));
    AddLineIfSet(text, "Organization", papplSystemGetOrganization(system, buffer, sizeof buffer));
    AddLineIfSet(text, "OrganizationalUnit", papplSystemGetOrganizationalUnit(system, buffer, sizeof buffer));
    pappl_contact_t contact;
    AddContact(text, *papplSystemGetContact(system, &contact));
    AddLineIfSet(text, "AdminGroup", papplSystemGetAdminGroup(system, buffer, sizeof buffer));
    AddLineIfSet(text, "DefaultPrintGroup", papplSystemGetDefaultPrintGroup(system, buffer, sizeof buffer));
    AddLineIfSet(text, "Password", papplSystemGetPassword(system, buffer, sizeof buffer));
    AddNumber(text, "DefaultPrinterID", papplSystemGetDefaultPrinterID(system));
    int maxWidth = 0;
    int maxHeight = 0;
    const size_t maxSize = papplSystemGetMaxImageSize(system, &maxWidth, &maxHeight);
    // Three numbers on one line, in the order size, width, height. The accessor returns the size
    // and fills in the other two.
    AddLine(text, "MaxImageSize",
            std::to_string(maxSize) + " " + std::to_string(maxWidth) + " " + std::to_string(maxHeight));
    AddNumber(text, "NextPrinterID", papplSystemGetNextPrinterID(system));
    AddLineIfSet(text, "UUID", papplSystemGetUUID(system));
}

void AddPrinterSettings(std::string& text, pappl_printer_t* printer)
{
    char buffer[1024];
    AddLineIfSet(text, "DNSSDName", papplPrinterGetDNSSDName(printer, buffer, sizeof buffer));
    AddLineIfSet(text, "Location", papplPrinterGetLocation(printer, buffer, sizeof buffer));
    AddLineIfSet(text, "Geolocation", papplPrinterGetGeoLocation(printer, buffer, sizeof buffer));
    AddLineIfSet(text, "Organization", papplPrinterGetOrganization(printer, buffer, sizeof buffer));
    AddLineIfSet(text, "OrganizationalUnit", papplPrinterGetOrganizationalUnit(printer, buffer, sizeof buffer));
    pappl_contact_t contact;
    AddContact(text, *papplPrinterGetContact(printer, &contact));
    // A line without a value: its presence alone says that new jobs are held, so nothing is
    // written when they are not.
    if (papplPrinterIsHoldingNewJobs(printer)) {
        text += "HoldNewJobs\n";
    }
    AddLineIfSet(text, "PrintGroup", papplPrinterGetPrintGroup(printer, buffer, sizeof buffer));
    // These four numbers are written even when they are 0, unlike the driver defaults, which go
    // through AddNumberIfSet.
    AddNumber(text, "MaxActiveJobs", papplPrinterGetMaxActiveJobs(printer));
    AddNumber(text, "MaxCompletedJobs", papplPrinterGetMaxCompletedJobs(printer));
    AddNumber(text, "NextJobId", papplPrinterGetNextJobID(printer));
    AddNumber(text, "ImpressionsCompleted", papplPrinterGetImpressionsCompleted(printer));
}

// Takes what KeywordOf or ippEnumString gives. A null keyword leaves the line out.
void AddKeywordIfSet(std::string& text, const char* name, const char* keyword)
{
    if (keyword != nullptr) {
        AddLine(text, name, keyword);
    }
}

// For settings where 0 means no value of their own: 0 and "not set" look the same in the file,
// since neither has a line.
void AddNumberIfSet(std::string& text, const char* name, int value)
{
    if (value != 0) {
        AddNumber(text, name, value);
    }
}

// Writes the defaults a user can change, not what the driver supports. Values go out as IPP
// keywords where there are any, so the file does not depend on PAPPL's bit values.
void AddDriverDefaults(std::string& text, const pappl_pr_driver_data_t& data)
{
    AddKeywordIfSet(text, "identify-actions-default", KeywordOf(data.identify_default, kIdentifyActions));
    AddKeywordIfSet(text, "label-mode-configured", KeywordOf(data.mode_configured, kLabelModes));
    AddNumberIfSet(text, "label-tear-offset-configured", data.tear_offset_configured);
    AddMediaCol(text, "media-col-default", data.media_default);
    // Bounded by the driver's count and by the array's size, so a count that is too large cannot
    // read past the array. The slot's number is part of the name: with slots 0 and 2 loaded and
    // slot 1 empty, the lines are media-col-ready0 and media-col-ready2, and the media stay with
    // their sources.
    for (int source = 0; source < data.num_source && source < PAPPL_MAX_SOURCE; ++source) {
        if (data.media_ready[source].size_name[0] != '\0') {
            AddMediaCol(text, ("media-col-ready" + std::to_string(source)).c_str(), data.media_ready[source]);
        }
    }
    // 0 is not an IPP orientation, so it is tested before ippEnumString is asked for a keyword.
    // The print quality below is treated the same way.
    if (data.orient_default != 0) {
        AddKeywordIfSet(text, "orientation-requested-default",
                        ippEnumString("orientation-requested", static_cast<int>(data.orient_default)));
    }
    // The default is an index into the bins. Index 0, the first bin, is left out, and an index at
    // or past num_bin is never used to read the array.
    if (data.bin_default > 0 && data.bin_default < data.num_bin) {
        AddKeywordIfSet(text, "output-bin-default", data.bin[data.bin_default]);
    }
    AddKeywordIfSet(text, "print-color-mode-default", KeywordOf(data.color_default, kColorModes));
    AddKeywordIfSet(text, "print-content-optimize-default", KeywordOf(data.content_default, kContents));
    AddNumberIfSet(text, "print-darkness-default", data.darkness_default);
    if (data.quality_default != 0) {
        AddKeywordIfSet(text, "print-quality-default",
                        ippEnumString("print-quality", static_cast<int>(data.quality_default)));
    }
    AddKeywordIfSet(text, "print-scaling-default", KeywordOf(data.scaling_default, kScalings));
    AddNumberIfSet(text, "print-speed-default", data.speed_default);
    AddNumberIfSet(text, "printer-darkness-configured", data.darkness_configured);
    AddKeywordIfSet(text, "sides-default", KeywordOf(data.sides_default, kSides));
    // The horizontal resolution decides whether there is a line at all. Both values are then
    // written, so 300 by 600 becomes "300x600dpi".
    if (data.x_default != 0) {
        AddLine(text, "printer-resolution-default",
                std::to_string(data.x_default) + "x" + std::to_string(data.y_default) + "dpi");
    }
}

// The printer's defaults of its vendor attributes, "NAME-default VALUE".
void AddVendorDefaults(std::string& text, const pappl_pr_driver_data_t& data, pappl_printer_t* printer)
{
    // The attributes returned here belong to the caller, hence the ippDelete at the end. The
    // values are read from them because the driver data holds just the vendor attributes' names.
    ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
    for (int i = 0; i < data.num_vendor && i < PAPPL_MAX_VENDOR; ++i) {
        const std::string name = std::string(data.vendor[i]) + "-default";
        // IPP_TAG_ZERO matches an attribute of any value type, as vendor attributes may be
        // keywords, numbers or others. One without a default is skipped.
        ipp_attribute_t* attribute = ippFindAttribute(attributes, name.c_str(), IPP_TAG_ZERO);
        if (attribute != nullptr) {
            char value[1024];
            ippAttributeString(attribute, value, sizeof value);
            AddLine(text, name.c_str(), value);
        }
    }
    ippDelete(attributes);
}

// The write callback for ippWriteIO; the context is the string to fill. Returning the full size
// tells CUPS that the whole piece was taken.
ssize_t AppendBytes(void* context, ipp_uchar_t* data, size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
}

std::string ReadAll(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    // Stops at the end of the file and also on an error. SaveAttributeFile only compares the
    // result, so a read that breaks off counts as a changed file and leads to a new write.
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t written = 0;
    // write may take only part of the bytes, so the loop goes on from what was written. If 4096 of
    // 10000 bytes are taken, the next call starts at 4096 with 5904 left.
    while (written < bytes.size()) {
        const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
        // A signal that arrived before anything was written is no failure; the same bytes are
        // tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of 0 is a failure too, or the loop could run forever without getting further.
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

// Writes the file under a temporary name beside it, flushed to the disk, and
// renames it into place.
bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    // The temporary file lies in the same directory, and so on the same file system, which rename
    // needs to replace the file in one step.
    const std::string temporary = path + ".tmp";
    // O_TRUNC clears what an interrupted save may have left under this name, and O_NOFOLLOW
    // refuses a symbolic link there. A newly made file is readable by its owner only, which
    // matters because the state can hold the Password line.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The data is flushed before the rename. Otherwise a crash could leave the final name on a
    // file whose content never reached the disk.
    bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
    // close comes first in the condition so that it runs even when the write failed; an error it
    // reports makes the save fail as well.
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        // The file at the final path has not been touched at this point, so a failed save costs
        // only the temporary copy.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// What a printer's jobs are saved with: the names of the attributes a job's
// attribute file keeps, and the time of the save.
struct JobSaving {
    // Not owned: the text Save is building, to which AddJob appends.
    std::string* text;
    std::vector<std::string> attributeNames;
    // Taken once per save, so all jobs that the save itself ends get the same completion time.
    time_t now;
};

// The fixed names plus the driver's vendor attributes, collected once per printer and used for
// each of its jobs.
std::vector<std::string> JobAttributeNames(const pappl_pr_driver_data_t& data)
{
    std::vector<std::string> names(std::begin(kJobAttributeNames), std::end(kJobAttributeNames));
    for (int i = 0; i < data.num_vendor && i < PAPPL_MAX_VENDOR; ++i) {
        names.emplace_back(data.vendor[i]);
    }
    return names;
}

// The job's attribute file, written when its content changed: jobs that wait
// keep the same attributes from save to save.
void SaveAttributeFile(pappl_job_t* job, const std::vector<std::string>& names)
{
    ipp_t* attributes = ippNew();
    for (const std::string& name : names) {
        // Names the job does not have are skipped, so the file holds only what the request set.
        if (ipp_attribute_t* attribute = papplJobGetAttribute(job, name.c_str())) {
            ippCopyAttribute(attributes, attribute, 0);
        }
    }
    std::string bytes;
    // Encoded in memory first, so that the bytes can be compared with the existing file before
    // anything is written.
    const bool encoded = ippWriteIO(&bytes, AppendBytes, 1, nullptr, attributes) == IPP_STATE_DATA;
    ippDelete(attributes);

    char path[1024];
    // Opening for reading serves two ends: it gives the present content, if there is any, and it
    // fills in the path that ReplaceFile writes to. Without an existing file the result is
    // negative and the content counts as changed.
    const int existing = papplJobOpenFile(job, path, sizeof path, nullptr, "ipp", "r");
    const bool unchanged = existing >= 0 && ReadAll(existing) == bytes;
    if (existing >= 0) {
        close(existing);
    }
    if (encoded && !unchanged && path[0] != '\0' && !ReplaceFile(path, bytes)) {
        // A failure here is only logged: the job's line stays in the state and the save goes on.
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to save the job's attributes in '%s': %s", path,
                    strerror(errno));
    }
}

void RemoveAttributeFile(pappl_job_t* job)
{
    char path[1024];
    // Mode "x" makes PAPPL remove the file instead of opening it. The path it fills in is used
    // below to remove a temporary file that an interrupted ReplaceFile may have left.
    papplJobOpenFile(job, path, sizeof path, nullptr, "ipp", "x");
    if (path[0] != '\0') {
        unlink((std::string(path) + ".tmp").c_str());
    }
}

// True only when the job names a document file and that file exists. Its content is not looked at.
bool DocumentKept(pappl_job_t* job)
{
    const char* document = papplJobGetFilename(job);
    struct stat info;
    return document != nullptr && stat(document, &info) == 0;
}

// A job as it stands after a restart (see StateFile.h).
struct SavedJob {
    ipp_jstate_t state;
    pappl_jreason_t reasons;
    time_t processing;
    time_t completed;
    int impressionsCompleted;
    bool documentKept;
};

// Works out the saved form without changing the job itself, which goes on running after the save.
// The order of the tests matters, as the first that fits decides.
SavedJob SavedJobOf(pappl_job_t* job, time_t now)
{
    SavedJob saved{papplJobGetState(job),
                   papplJobGetReasons(job),
                   papplJobGetTimeProcessed(job),
                   papplJobGetTimeCompleted(job),
                   papplJobGetImpressionsCompleted(job),
                   DocumentKept(job)};
    // IPP numbers pending, held and processing 3 to 5, and stopped, canceled, aborted and
    // completed 6 to 9. From stopped upwards a job is saved as it stands.
    if (saved.state >= IPP_JSTATE_STOPPED) {
        return saved;
    }
    // Tested before the document, so a streamed job whose cancellation was asked for is saved as
    // canceled and not as aborted.
    if (papplJobIsCanceled(job)) {
        saved.state = IPP_JSTATE_CANCELED;
        saved.completed = now;
    } else if (!saved.documentKept) {
        // The printing reason is taken out, as the job no longer prints, and the two reasons that
        // mark it as not resumed are added. Other reasons stay.
        saved.state = IPP_JSTATE_ABORTED;
        saved.reasons =
            static_cast<pappl_jreason_t>((saved.reasons & ~PAPPL_JREASON_JOB_PRINTING) | StateFile::kNotResumedReasons);
        saved.completed = now;
    } else if (saved.state == IPP_JSTATE_PROCESSING) {
        // Starts over: a job saved after 3 finished impressions becomes pending with no reasons,
        // no processing time and 0 impressions, so those pages are counted afresh. The document is
        // known to exist, since the test above has ruled out the other case.
        saved = SavedJob{IPP_JSTATE_PENDING, PAPPL_JREASON_NONE, 0, 0, 0, true};
    } else if (saved.state == IPP_JSTATE_HELD && JobOrder::HeldForOrder(job)) {
        // Held only for the moment of PAPPL's pick: it is waiting.
        saved.state = IPP_JSTATE_PENDING;
        // Only the hold reason goes; others are kept. A job held for another cause does not come
        // here and stays held.
        saved.reasons = static_cast<pappl_jreason_t>(saved.reasons & ~PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED);
    }
    return saved;
}

const char* ValueOr(const char* value, const char* fallback)
{
    return value != nullptr ? value : fallback;
}

// 0 stands for a time that has not come, so the option is left out. A restarted job thereby loses
// its processing time.
void AddTimeIfSet(Options& options, const char* name, time_t value)
{
    if (value != 0) {
        options.emplace_back(name, std::to_string(static_cast<long>(value)));
    }
}

// One job's line; called by papplPrinterIterateAllJobs with the printer's
// lock held, so it takes no system lock.
void AddJob(pappl_job_t* job, void* data)
{
    // The iteration passes one untyped pointer; AddPrinter hands in its JobSaving, which lives
    // until the iteration returns.
    const JobSaving& saving = *static_cast<JobSaving*>(data);
    const SavedJob saved = SavedJobOf(job, saving.now);
    // Taken from the saved state, not the live one: a streamed job that is printing now is saved
    // as aborted and does not wait.
    const bool waits = saved.state < IPP_JSTATE_STOPPED;

    // PAPPL drops a job line without a name, owner or format; a job created
    // without a document has no format yet.
    Options options{{"id", std::to_string(papplJobGetID(job))},
                    {"name", ValueOr(papplJobGetName(job), "")},
                    {"username", ValueOr(papplJobGetUsername(job), "")},
                    {"format", ValueOr(papplJobGetFormat(job), "application/octet-stream")}};
    if (waits) {
        // The name cannot be null here: a job is left waiting only when DocumentKept found its
        // file. Jobs that have ended are written without a file name.
        options.emplace_back("filename", papplJobGetFilename(job));
    }
    options.emplace_back("state", std::to_string(saved.state));
    if (saved.reasons != PAPPL_JREASON_NONE) {
        options.emplace_back("state_reasons", std::to_string(saved.reasons));
    }
    AddTimeIfSet(options, "created", papplJobGetTimeCreated(job));
    AddTimeIfSet(options, "processing", saved.processing);
    AddTimeIfSet(options, "completed", saved.completed);
    if (papplJobGetImpressions(job) != 0) {
        options.emplace_back("impressions", std::to_string(papplJobGetImpressions(job)));
    }
    if (saved.impressionsCompleted != 0) {
        options.emplace_back("imcompleted", std::to_string(saved.impressionsCompleted));
    }
    AddOptions(*saving.text, "Job", options);

    // A job that waits needs its attributes to print after the restart. One that has ended never
    // prints again, so its attribute file is removed.
    if (waits) {
        SaveAttributeFile(job, saving.attributeNames);
    } else {
        RemoveAttributeFile(job);
    }
}

void AddPrinter(std::string& text, pappl_printer_t* printer, time_t now)
{
    // A printer may have no device ID, and a std::string cannot be made from a null pointer, so an
    // empty value is written instead.
    const char* deviceId = papplPrinterGetDeviceID(printer);
    AddOptions(text, "<Printer",
               {{"id", std::to_string(papplPrinterGetID(printer))},
                {"name", papplPrinterGetName(printer)},
                {"did", deviceId != nullptr ? deviceId : ""},
                {"uri", papplPrinterGetDeviceURI(printer)},
                {"driver", papplPrinterGetDriverName(printer)}});
    AddPrinterSettings(text, printer);
    pappl_pr_driver_data_t data;
    // A copy, which the defaults, the vendor defaults and the list of job attribute names below
    // all work from.
    papplPrinterGetDriverData(printer, &data);
    AddDriverDefaults(text, data);
    AddVendorDefaults(text, data, printer);
    JobSaving saving{&text, JobAttributeNames(data), now};
    // Starts with the first job and has no limit (0). The job lines have to come before the
    // closing line, which ends the printer's block.
    papplPrinterIterateAllJobs(printer, AddJob, &saving, 1, 0);
    text += "</Printer>\n";
}

}  // namespace

StateFile::StateFile(std::string path) : m_path(std::move(path)) {}

bool StateFile::Save(pappl_system_t* system) const
{
    const time_t now = time(nullptr);
    std::string text;
    AddSystem(text, system);
    // The ids are collected first and each printer is looked up again. One deleted in the meantime
    // is not found or is marked as deleted, and is left out of the state.
    for (int id : SystemPrinters::Ids(system)) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
        if (printer != nullptr && !papplPrinterIsDeleted(printer)) {
            AddPrinter(text, printer, now);
        }
    }
    // Must come before the replacement: afterwards the path holds the new state, and the one
    // before it could no longer be kept.
    StateCheck::KeepEarlier(m_path);
    if (!ReplaceFile(m_path, text)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state in '%s': %s", m_path.c_str(), strerror(errno));
        return false;
    }
    papplLog(system, PAPPL_LOGLEVEL_DEBUG, "Saved the state in '%s'.", m_path.c_str());
    return true;
}
