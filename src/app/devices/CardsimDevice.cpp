/*
 * Runs a virtual card printer behind PAPPL's device callbacks. OpenDevice checks the URI and makes
 * a CardsimDevice; the first Write starts the printer on its own thread, fed through a pipe. Its
 * replies come back through PushReply into a queue that ReadReply empties, with m_lock guarding
 * the queue between threads. Finish ends the stream, joins the thread and writes the job's folder.
 * StartJob has to come before the first Write, since the job's model, reply setting and folder
 * name are taken from it.
 */
#include "devices/CardsimDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/ModelCatalog.h"
#include "OutputFolder.h"
#include "ReportWriter.h"
#include "cardsim/LivePrinter.h"
#include "Job/ModelTraits.h"

namespace {

// A reply read through PAPPL's own device read waits this long.
const double kDeviceReadTimeout = 10.0;
// Also roughly the longest a blocked Write goes without looking at the cancel state.
const int kWritePollMs = 200;

CardsimDevice* DataOf(pappl_device_t* device)
{
    return static_cast<CardsimDevice*>(ReplyDevice::Of(device));
}

bool ListDevices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*)
{
    for (const ModelDriver& driver : ModelCatalog::Drivers()) {
        cardsim::Model model;
        if (!cardsim::modelFromNumber(driver.traits->number, model)) {
            // A driver whose model number the virtual printer does not know is left out of the
            // list.
            continue;
        }
        const std::string uri = std::string("cardsim:/") + cardsim::modelName(model);
        const std::string info = "Virtual " + driver.description;
        const std::string id = "MFG:Corvale;MDL:" + std::string(driver.traits->name) + ";CMD:CVCP;";
        // The callback returns true to end the listing, and the caller is told so by the same
        // value.
        if (cb(info.c_str(), uri.c_str(), id.c_str(), data)) {
            return true;
        }
    }
    return false;
}

// A cardsim URI the application can use; `error` says why not.
bool ParseUsableUri(const char* uri, cardsim::DeviceUri* parsed, std::string* error)
{
    if (!cardsim::DeviceUri::parse(uri, *parsed, *error)) {
        return false;
    }
    // Whoever may add a printer must not pick where the application writes:
    // job folders go under the preview folder its owner has set.
    if (!parsed->outDir.empty()) {
        *error = "The application's virtual printers write into CORVALE_PREVIEW_DIR; out= is not taken";
        return false;
    }
    cardsim::Model model;
    if (!parsed->model.empty() && !cardsim::modelFromName(parsed->model, model)) {
        *error = "Unknown virtual printer model \"" + parsed->model + "\"";
        return false;
    }
    // Parsed only to check the lists, then dropped; Start parses them again for the printer it
    // makes. Status is not parsed once faults have failed, so the error stays that of the first
    // bad list.
    cardsim::LiveOptions live;
    return live.faults.parse(parsed->faults, *error) && live.status.parse(parsed->status, *error);
}

bool OpenDevice(pappl_device_t* device, const char* uri, const char*)
{
    cardsim::DeviceUri parsed;
    std::string error;
    if (!ParseUsableUri(uri, &parsed, &error)) {
        papplDeviceError(device, "%s", error.c_str());
        return false;
    }
    // Converted to ReplyDevice before it becomes an untyped pointer, because DataOf gets it back
    // through ReplyDevice::Of and casts down from there.
    papplDeviceSetData(device, static_cast<ReplyDevice*>(new CardsimDevice(parsed)));
    return true;
}

void CloseDevice(pappl_device_t* device)
{
    CardsimDevice* sim = DataOf(device);
    sim->Finish();
    delete sim;
}

ssize_t ReadDevice(pappl_device_t* device, void* buffer, size_t bytes)
{
    return DataOf(device)->ReadReply(static_cast<unsigned char*>(buffer), bytes, kDeviceReadTimeout);
}

ssize_t WriteDevice(pappl_device_t* device, const void* buffer, size_t bytes)
{
    // Write takes the whole buffer or fails, so PAPPL never sees a short count here.
    const ssize_t written = DataOf(device)->Write(static_cast<const unsigned char*>(buffer), bytes);
    if (written < 0) {
        papplDeviceError(device, "The virtual card printer does not take the job");
    }
    return written;
}

pappl_preason_t DeviceStatus(pappl_device_t*)
{
    return PAPPL_PREASON_NONE;
}

char* DeviceId(pappl_device_t* device, char* buffer, size_t size)
{
    (void)device;
    snprintf(buffer, size, "MFG:Corvale;MDL:Virtual card printer;CMD:CVCP;");
    return buffer;
}

}  // namespace

void CardsimDevice::Register()
{
    papplDeviceAddScheme("cardsim", PAPPL_DEVTYPE_CUSTOM_LOCAL, ListDevices, OpenDevice, CloseDevice, ReadDevice,
                         WriteDevice, DeviceStatus, DeviceId);
}

std::string CardsimDevice::PreviewRoot()
{
    const char* folder = getenv("CORVALE_PREVIEW_DIR");
    // A variable that is set but empty counts as unset, and the built-in folder is used.
    return folder != nullptr && *folder != '\0' ? folder : CORVALE_PREVIEW_DIR;
}

bool CardsimDevice::CheckUri(const char* uri, std::string* problem)
{
    if (uri == nullptr || strncmp(uri, "cardsim:", 8) != 0) {
        return true;
    }
    cardsim::DeviceUri parsed;
    return ParseUsableUri(uri, &parsed, problem);
}

std::string CardsimDevice::FileName(const std::string& name)
{
    // "Front desk/2" becomes "Front_desk_2", and an empty name becomes "_", so the result always
    // names a folder below the preview root.
    std::string safe = name.empty() ? std::string("_") : name;
    for (char& c : safe) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
            c = '_';
        }
    }
    // "." and ".." name folders of their own.
    if (safe.find_first_not_of('.') == std::string::npos) {
        // ".." becomes "_.", which no longer leads to the parent folder.
        safe.replace(0, 1, "_");
    }
    return safe;
}

namespace {

// Removes a job folder and the files in it (the virtual printer makes none
// deeper).
void RemoveFolder(const std::string& folder)
{
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                // Names are joined to the folder because readdir gives only the bare entry. A
                // subfolder would not be unlinked, and rmdir below would then leave the folder in
                // place.
                unlink((folder + "/" + name).c_str());
            }
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

}  // namespace

void CardsimDevice::RemoveJobFolders(const std::string& printerName, int jobId)
{
    const std::string printerFolder = PreviewRoot() + "/" + FileName(printerName);
    const std::string base = "job-" + std::to_string(jobId);
    // Gathered first and removed after closedir, so that the listing does not change while it is
    // being read.
    std::vector<std::string> folders;
    if (DIR* dir = opendir(printerFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // For job 12 this takes job-12 and job-12-3, but neither job-123 nor job-12-old.
            if (name == base || (name.rfind(base + "-", 0) == 0 &&
                                 name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos)) {
                folders.push_back(printerFolder + "/" + name);
            }
        }
        closedir(dir);
    }
    for (const std::string& folder : folders) {
        RemoveFolder(folder);
    }
}

CardsimDevice::CardsimDevice(const cardsim::DeviceUri& uri) : m_uri(uri) {}

CardsimDevice::~CardsimDevice()
{
    // Destroying a thread that has not been joined ends the process, so a started printer is
    // always finished here. After an earlier Finish this does nothing.
    Finish();
}

bool CardsimDevice::StartJob(const Job& job)
{
    m_job = job;
    // Clears a cancel left from an earlier job, which would make the first Write fail.
    m_cancel = false;
    return true;
}

void CardsimDevice::Cancel()
{
    m_cancel = true;
}

bool CardsimDevice::IsCancelled() const
{
    // Either source cancels: the flag set by Cancel, or the job's own callback where it has one.
    return m_cancel || (m_job.cancelled && m_job.cancelled());
}

std::string CardsimDevice::JobFolder() const
{
    const std::string base = PreviewRoot() + "/" + FileName(m_job.printerName) + "/job-" + std::to_string(m_job.id);
    std::string folder = base;
    struct stat info;
    // For job 7 the names tried are job-7, job-7-2, job-7-3 and so on. lstat makes a dangling
    // symbolic link count as taken too.
    for (int copy = 2; lstat(folder.c_str(), &info) == 0; ++copy) {
        folder = base + "-" + std::to_string(copy);
    }
    return folder;
}

bool CardsimDevice::PushReply(const std::uint8_t* bytes, size_t size)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pendingReplies.insert(m_pendingReplies.end(), bytes, bytes + size);
    }
    // Notified after the lock is released, so the woken reader can take it at once.
    m_replyArrived.notify_all();
    return true;
}

bool CardsimDevice::Start()
{
    cardsim::Model model;
    // A model named in the URI wins over the job's. Finish makes the same choice, so that the
    // report is for the model that ran.
    const bool known = m_uri.model.empty() ? cardsim::modelFromNumber(m_job.modelNumber, model)
                                           : cardsim::modelFromName(m_uri.model, model);
    if (!known) {
        return false;
    }
    cardsim::LiveOptions live;
    std::string error;
    if (!live.faults.parse(m_uri.faults, error) || !live.status.parse(m_uri.status, error)) {
        return false;
    }
    live.replies = m_job.replies;
    // The printer keeps pointers into this object, through cancel and writeReply, so its thread
    // has to be joined before the object goes.
    live.cancel = &m_cancel;
    live.writeReply = [this](const std::uint8_t* bytes, std::size_t size) { return PushReply(bytes, size); };
    if (pipe2(m_streamFd, O_CLOEXEC) != 0) {
        return false;
    }
    // Writes take what the pipe has room for, so that a printer that has
    // stopped reading never holds a writer that has been cancelled.
    fcntl(m_streamFd[1], F_SETFL, fcntl(m_streamFd[1], F_GETFL) | O_NONBLOCK);
    // The printer answers through writeReply; it needs a reply descriptor all the same.
    m_nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_printer = std::make_unique<cardsim::LivePrinter>(model, live);
    m_thread = std::thread([this] { m_printer->run(m_streamFd[0], m_nullFd); });
    return true;
}

ssize_t CardsimDevice::Write(const unsigned char* data, size_t size)
{
    // Started this late because the model may come from the job. A job that never writes starts no
    // printer and leaves no folder.
    if (!m_printer && !Start()) {
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        if (IsCancelled()) {
            // The printer's thread watches only m_cancel, so a cancel that came from the job's
            // callback is passed on to it here.
            m_cancel = true;
            return -1;
        }
        pollfd ready = {m_streamFd[1], POLLOUT, 0};
        const int polled = poll(&ready, 1, kWritePollMs);
        if (polled < 0 && errno != EINTR) {
            return -1;
        }
        if (polled <= 0) {
            // On a timeout or an interrupting signal the loop goes round again, which checks for a
            // cancel before waiting once more.
            continue;
        }
        const ssize_t n = write(m_streamFd[1], data + done, size - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return -1;
        }
        // The pipe may take only part: if 4096 of 10000 bytes went in, the next round sends from
        // byte 4096. An interrupted or refused write adds nothing and is tried again.
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return static_cast<ssize_t>(size);
}

ssize_t CardsimDevice::ReadReply(unsigned char* data, size_t size, double timeoutSeconds)
{
    std::unique_lock<std::mutex> hold(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    if (!m_replyArrived.wait_until(hold, deadline, [this] { return !m_pendingReplies.empty(); })) {
        // Zero means that no reply came in time; it is not an error.
        return 0;
    }
    // Bytes beyond the caller's buffer stay queued for the next read: with 100 pending and room
    // for 64, 36 remain.
    const size_t count = std::min(size, m_pendingReplies.size());
    std::copy_n(m_pendingReplies.begin(), count, data);
    m_pendingReplies.erase(m_pendingReplies.begin(), m_pendingReplies.begin() + static_cast<long>(count));
    return static_cast<ssize_t>(count);
}

void CardsimDevice::DiscardReplies()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_pendingReplies.clear();
}

void CardsimDevice::Finish()
{
    // Makes a second call harmless: CloseDevice calls this, and so does the destructor.
    if (!m_printer) {
        return;
    }
    // Closing the write end gives the printer's thread its end of file; without it the join could
    // wait for ever. The read end and the reply descriptor are in use by that thread, so they are
    // closed only after the join.
    close(m_streamFd[1]);
    m_thread.join();
    close(m_streamFd[0]);
    close(m_nullFd);
    cardsim::Model model;
    if (m_uri.model.empty() ? cardsim::modelFromNumber(m_job.modelNumber, model)
                            : cardsim::modelFromName(m_uri.model, model)) {
        // The folder is chosen only now, after the run, and a repeated job number gets the next
        // free name.
        cardsim::OutputFolder folder(JobFolder());
        cardsim::ReportWriter report(model);
        report.setReplies(&m_printer->replies());
        // The stream (megabytes a job) is kept with the previews: a printer
        // that draws none keeps only the summary and the report.
        const bool keepStream = m_uri.previews != cardsim::Previews::None;
        folder.writeAll(model, m_printer->result(), keepStream ? &m_printer->stream() : nullptr, report,
                        m_uri.previews);
    }
    // Dropped last, since the report and the output above read from it. The empty pointer also
    // lets a later Write start a new printer.
    m_printer.reset();
}
