#pragma once
// The filter's logging facility: one log file, one line per record. Each line
// is written synchronously, under a lock, by the thread that logs it (pushLog),
// so it is on disk when the call returns. A writer thread of the facility's own
// runs from start() to stop(); it only writes the start-up lines.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

enum log_level_e {
    LOG_LEVEL_TRACE = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ALARM = 5,
    LOG_LEVEL_FATAL = 6,
};

// One record: the line prefix followed by the message, at most LOG_RECORD_SIZE
// bytes for the whole line including the source suffix and CR LF.
struct LogData {
    static constexpr int LOG_RECORD_SIZE = 8192;
    int id = 0;
    int level = 0;
    int contentLen = 0;  // bytes used in content (prefix plus message so far)
    char content[LOG_RECORD_SIZE];

    // Appends printf-style text, cut where the record ends.
    void appendf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class Logger {
public:
    static constexpr int MAIN_LOGGER_ID = 0;
    static Logger& getInstance();

    // The folder the filter and the application log into: /tmp/cvcp_log/, or
    // the folder named by CORVALE_LOG_DIR (tests give each run one of its own).
    static std::string folder();
    void setLoggerPath(int id, const std::string& path);
    void setLoggerName(int id, const std::string& name);
    std::string logFilePath() const;
    // Empties the log file of the previous job; false when there is none or it is not safe to open.
    bool truncateLogFile();
    // Takes the log file for a job and empties it: the fixed file when no
    // other job holds it (held until stop()), otherwise a file of the job's
    // own in the same folder, "<name>-<jobTag>.log", so a running job's log is
    // never cut short. False when the folder or file is unusable. When the job
    // ends (stop()), a job that wrote the fixed file keeps a copy under its
    // own name too, so that the next job, which empties the fixed file, does
    // not lose it; of those own files the newest KEPT_JOB_LOGS stay.
    bool openJobLog(const std::string& jobTag);
    static constexpr int KEPT_JOB_LOGS = 50;
    // Lines that cannot be written to the file go to standard error as CUPS
    // "DEBUG:" lines instead of being lost.
    void setStderrFallback(bool on);

    // A process that runs several jobs at once gives each job a file of its
    // own in the log folder, NAME.log: createJobFile creates or empties it,
    // and while a JobFileScope lives the lines of its thread go there instead
    // of the logger's file. The logger itself runs for the whole process.
    bool createJobFile(const std::string& name);
    class JobFileScope {
    public:
        explicit JobFileScope(const std::string& name);
        ~JobFileScope();
        JobFileScope(const JobFileScope&) = delete;
        JobFileScope& operator=(const JobFileScope&) = delete;

    private:
        const std::string* m_previous;
    };

    // Starts the writer thread and waits up to 3000 ms for it to write the start-up lines.
    bool start();
    // Stops and joins the writer thread; no line is written after it returns.
    void stop();
    bool isRunning() const { return m_running.load(); }

    // Whether a record of this level is written (the filter level is debug).
    bool prePushLog(int id, int level) const;
    std::unique_ptr<LogData> makeLogData(int id, int level);
    // Finishes the line with the source file's base name and line and writes it.
    void pushLog(std::unique_ptr<LogData> record, const char* file, int line);

private:
    Logger() = default;
    ~Logger();
    std::string fileName(bool withPath) const;  // caller holds m_lock
    void writerThread();
    void writeLine(const char* text, size_t length);
    // Appends to the file of that name in the log folder; caller holds m_lock.
    bool appendToFile(const std::string& file, const char* text, size_t length);
    void releaseJobLog();  // caller holds m_lock
    // Copies the fixed file to the job's own name; caller holds m_lock.
    void keepJobLogUnderItsTag();
    // Removes the oldest own job files beyond KEPT_JOB_LOGS; caller holds m_lock.
    void pruneJobLogs();
    int logDirectory();      // caller holds m_lock; -1 when the folder is missing or untrusted
    void forgetDirectory();  // caller holds m_lock
    static int openLogFileSafely(int dirFd, const std::string& name, int extraFlags);

    mutable std::mutex m_lock;
    std::string m_path = "/tmp/cvcp_log/";
    std::string m_name = "cp";
    std::string m_jobName = "cp";  // the name set, before a job's own file is named from it
    std::string m_jobTag;          // the job's id, naming its own file
    int m_level = LOG_LEVEL_DEBUG;
    bool m_fileOutput = true;
    bool m_stderrFallback = false;
    int m_dirFd = -1;     // the log folder, checked once and then kept open
    int m_jobLogFd = -1;  // holds the lock on the fixed log file while this job owns it
    std::atomic<bool> m_running{false};
    bool m_stopRequested = false;
    bool m_threadReady = false;
    std::condition_variable m_wake;
    std::thread m_thread;
};

// Every call site tests the level before it formats anything.
#define CVCP_LOG(level, ...)                                                                                           \
    do {                                                                                                               \
        Logger& cvcpLogger_ = Logger::getInstance();                                                                   \
        if (cvcpLogger_.prePushLog(Logger::MAIN_LOGGER_ID, level)) {                                                   \
            auto cvcpRecord_ = cvcpLogger_.makeLogData(Logger::MAIN_LOGGER_ID, level);                                 \
            cvcpRecord_->appendf(__VA_ARGS__);                                                                         \
            cvcpLogger_.pushLog(std::move(cvcpRecord_), __FILE__, __LINE__);                                           \
        }                                                                                                              \
    } while (0)

#define LOGD(...) CVCP_LOG(LOG_LEVEL_DEBUG, __VA_ARGS__)
#define LOGE(...) CVCP_LOG(LOG_LEVEL_ERROR, __VA_ARGS__)
#define LOGA(...) CVCP_LOG(LOG_LEVEL_ALARM, __VA_ARGS__)
