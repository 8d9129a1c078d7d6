#include "Log/Logger.h"

#include "Log/CupsReport.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>
#include <cstdarg>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* const kLevelTexts[] = {
    "LOG_TRACE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN", "LOG_ERROR", "LOG_ALARM", "LOG_FATAL",
};

const char* levelText(int level)
{
    if (level < LOG_LEVEL_TRACE || level > LOG_LEVEL_FATAL) {
        return "LOG_UNKNOWN";
    }
    return kLevelTexts[level];
}

const char* baseName(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

// Opens the log directory itself so that the file is then opened relative to
// the very directory that was checked. It is trusted only when it is a real
// directory (a symlink is refused: O_NOFOLLOW on the path without its trailing
// slash, since a trailing slash would make the kernel follow the link) owned
// by us or by root: the default path sits in world-writable /tmp.
int openTrustedDirectory(const std::string& dir)
{
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Creates every missing level of the directory path with mode 0777 (the umask applies).
bool makeDirectories(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string level = dir.substr(0, pos);
            if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

// The file of the job that runs on this thread, when its process runs several.
thread_local const std::string* t_jobFile = nullptr;

// The kernel's id of the calling thread, asked once per thread.
long threadId()
{
    thread_local const long id = static_cast<long>(syscall(SYS_gettid));
    return id;
}

}  // namespace

void LogData::appendf(const char* fmt, ...)
{
    if (contentLen >= LOG_RECORD_SIZE) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    int written = vsnprintf(content + contentLen, LOG_RECORD_SIZE - contentLen, fmt, args);
    va_end(args);
    if (written > 0) {
        contentLen += written;
        if (contentLen >= LOG_RECORD_SIZE) {
            contentLen = LOG_RECORD_SIZE - 1;
        }
    }
}

Logger& Logger::getInstance()
{
    static Logger instance;
    return instance;
}

std::string Logger::folder()
{
    const char* chosen = getenv("CORVALE_LOG_DIR");
    return chosen != nullptr && chosen[0] != '\0' ? chosen : "/tmp/cvcp_log/";
}

void Logger::setLoggerPath(int id, const std::string& path)
{
    if (id != MAIN_LOGGER_ID) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    forgetDirectory();
    m_path = path;
    if (!m_path.empty() && m_path.back() != '/') {
        m_path += '/';
    }
}

void Logger::setLoggerName(int id, const std::string& name)
{
    if (id != MAIN_LOGGER_ID) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_name = name;
    m_jobName = name;
}

Logger::~Logger()
{
    // A std::thread still joinable at exit would terminate the process.
    stop();
}

std::string Logger::logFilePath() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return fileName(true);
}

std::string Logger::fileName(bool withPath) const
{
    return (withPath ? m_path : std::string()) + m_name + ".log";
}

int Logger::openLogFileSafely(int dirFd, const std::string& name, int extraFlags)
{
    // O_NOFOLLOW: a planted symlink is not followed; O_NONBLOCK: a planted FIFO cannot hang us.
    int fd = openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extraFlags, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The folder is created and checked once; its descriptor then serves every
// line. A folder removed or replaced later is never followed to a new place:
// opening a file in the removed folder fails, and file output stops.
int Logger::logDirectory()
{
    if (m_dirFd < 0 && makeDirectories(m_path)) {
        m_dirFd = openTrustedDirectory(m_path);
    }
    return m_dirFd;
}

void Logger::forgetDirectory()
{
    if (m_dirFd >= 0) {
        close(m_dirFd);
        m_dirFd = -1;
    }
}

bool Logger::truncateLogFile()
{
    std::string dir;
    std::string file;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        dir = m_path;
        file = fileName(false);
    }
    int dirFd = openTrustedDirectory(dir);
    if (dirFd < 0) {
        return false;
    }
    int fd = openLogFileSafely(dirFd, file, O_TRUNC);
    close(dirFd);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool Logger::openJobLog(const std::string& jobTag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    releaseJobLog();
    // Each job starts from the fixed name, also the next job of a process
    // whose earlier job wrote a file of its own.
    m_name = m_jobName;
    m_jobTag = jobTag;
    forgetDirectory();  // each job checks the folder afresh
    const int dirFd = logDirectory();
    if (dirFd < 0) {
        return false;
    }
    int fd = openLogFileSafely(dirFd, fileName(false), O_CREAT);
    if (fd < 0) {
        return false;
    }
    // The lock lives as long as the descriptor: another job's filter process
    // holding it means that job is still writing this file.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return false;
        }
        m_jobLogFd = fd;
        return true;
    }
    close(fd);
    m_name += "-" + jobTag;
    fd = openLogFileSafely(dirFd, fileName(false), O_CREAT | O_TRUNC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool Logger::createJobFile(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int dirFd = logDirectory();
    if (dirFd < 0) {
        return false;
    }
    const int fd = openLogFileSafely(dirFd, name + ".log", O_CREAT | O_TRUNC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

Logger::JobFileScope::JobFileScope(const std::string& name) : m_previous(t_jobFile)
{
    t_jobFile = &name;
}

Logger::JobFileScope::~JobFileScope()
{
    t_jobFile = m_previous;
}

void Logger::setStderrFallback(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stderrFallback = on;
}

void Logger::releaseJobLog()
{
    if (m_jobLogFd >= 0) {
        close(m_jobLogFd);
        m_jobLogFd = -1;
    }
}

bool Logger::start()
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_running.load()) {
        return true;
    }
    m_stopRequested = false;
    m_threadReady = false;
    m_fileOutput = true;
    m_thread = std::thread(&Logger::writerThread, this);
    bool ready = m_wake.wait_for(guard, std::chrono::milliseconds(3000), [this] { return m_threadReady; });
    return ready;
}

void Logger::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_thread.joinable()) {
            return;
        }
        m_stopRequested = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_running.store(false);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_jobLogFd >= 0) {
        keepJobLogUnderItsTag();
    }
    if (!m_jobTag.empty()) {
        pruneJobLogs();
    }
    releaseJobLog();
    forgetDirectory();
}

void Logger::keepJobLogUnderItsTag()
{
    const int dirFd = logDirectory();
    if (dirFd < 0 || m_jobTag.empty()) {
        return;
    }
    const int from = openat(dirFd, fileName(false).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int to = openLogFileSafely(dirFd, m_jobName + "-" + m_jobTag + ".log", O_CREAT | O_TRUNC);
    char buffer[65536];
    ssize_t n = 0;
    while (from >= 0 && to >= 0 && (n = read(from, buffer, sizeof buffer)) > 0) {
        if (write(to, buffer, static_cast<size_t>(n)) != n) {
            break;
        }
    }
    if (from >= 0) {
        close(from);
    }
    if (to >= 0) {
        close(to);
    }
}

void Logger::pruneJobLogs()
{
    const int dirFd = logDirectory();
    const int listFd = dirFd >= 0 ? openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0) {
            close(listFd);
        }
        return;
    }
    // The job files of this log's name, "<name>-<tag>.log", newest first.
    const std::string prefix = m_jobName + "-";
    std::vector<std::pair<struct timespec, std::string>> jobFiles;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st;
        if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 4, 4, ".log") == 0 &&
            fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            jobFiles.emplace_back(st.st_mtim, name);
        }
    }
    closedir(dir);
    std::sort(jobFiles.begin(), jobFiles.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
    });
    for (size_t i = KEPT_JOB_LOGS; i < jobFiles.size(); ++i) {
        unlinkat(dirFd, jobFiles[i].second.c_str(), 0);
    }
}

void Logger::writerThread()
{
    m_running.store(true);
    auto started = makeLogData(MAIN_LOGGER_ID, LOG_LEVEL_ALARM);
    started->appendf("-----------------  log4z thread started!   ----------------------------");
    pushLog(std::move(started), __FILE__, __LINE__);

    std::string name;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        name = m_name;
        path = m_path;
    }
    auto describe = makeLogData(MAIN_LOGGER_ID, LOG_LEVEL_ALARM);
    describe->appendf("logger id=%d key=%s name=%s path=%s level=%d display=%s", MAIN_LOGGER_ID, "Main", name.c_str(),
                      path.c_str(), m_level, "true");
    pushLog(std::move(describe), __FILE__, __LINE__);

    std::unique_lock<std::mutex> guard(m_lock);
    m_threadReady = true;
    m_wake.notify_all();
    m_wake.wait(guard, [this] { return m_stopRequested; });
}

bool Logger::prePushLog(int id, int level) const
{
    return id == MAIN_LOGGER_ID && level >= m_level && m_running.load();
}

std::unique_ptr<LogData> Logger::makeLogData(int id, int level)
{
    // The record's text is written before it is read: no need to zero 8 KB per line.
    std::unique_ptr<LogData> record(new LogData);
    record->id = id;
    record->level = level;

    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    struct tm local;
    localtime_r(&seconds, &local);
    record->appendf("%04d-%02d-%02d %02d:%02d:%02d.%03d [%04ld] %s ", local.tm_year + 1900, local.tm_mon + 1,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, threadId(), levelText(level));
    return record;
}

void Logger::pushLog(std::unique_ptr<LogData> record, const char* file, int line)
{
    char suffix[512];
    int suffixLen = snprintf(suffix, sizeof suffix, " %s:%d\r\n", baseName(file), line);
    if (suffixLen < 0 || suffixLen >= static_cast<int>(sizeof suffix)) {
        suffixLen = snprintf(suffix, sizeof suffix, " ?:%d\r\n", line);
    }
    // The message is cut so that the whole line, suffix included, fits in the record.
    int room = LogData::LOG_RECORD_SIZE - suffixLen;
    if (record->contentLen > room) {
        record->contentLen = room;
    }
    std::memcpy(record->content + record->contentLen, suffix, suffixLen);
    writeLine(record->content, record->contentLen + suffixLen);
}

void Logger::writeLine(const char* text, size_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (t_jobFile != nullptr) {
        if (!appendToFile(*t_jobFile + ".log", text, length) && m_stderrFallback) {
            CupsReport::Debug(text, length);
        }
        return;
    }
    if (m_fileOutput && appendToFile(fileName(false), text, length)) {
        return;
    }
    // From the first failure on, file output stays off for the rest of the run.
    m_fileOutput = false;
    if (m_stderrFallback) {
        CupsReport::Debug(text, length);
    }
}

bool Logger::appendToFile(const std::string& file, const char* text, size_t length)
{
    // One open-append-close per line, so the line is on disk when the call returns.
    const int dirFd = logDirectory();
    if (dirFd < 0) {
        return false;
    }
    int fd = openLogFileSafely(dirFd, file, O_CREAT | O_APPEND);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, text + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return true;
}
