// The logging facility on real files: line format, start-up lines, record
// size, level filter, truncation, and a log path that another user prepared.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "Log/Logger.h"

namespace {

const char* const kStarted = "-----------------  log4z thread started!   ----------------------------";

using testsupport::ReadFile;

// Lines including their CR LF ending.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Each piece runs through its '\n', so "a\r\nb" gives "a\r\n" from this loop and leaves "b"
    // for the tail below.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end + 1 - start));
    }
    // An unterminated tail counts as a line of its own, so a record without its ending shows up in
    // the line counts.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// The logger is one object for the whole process and keeps its path and name between tests. Each
// test therefore works in its own temporary root and sets both again before it starts the logger.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/cvcp_logger_test_XXXXXX";
        m_root = mkdtemp(tmpl);
        // The slash at the end is needed because file names are appended directly. The folder
        // itself is not made here: most tests leave that to the logger.
        m_dir = m_root + "/log/";
        m_file = m_dir + "cp.log";
    }
    void TearDown() override
    {
        // An ASSERT that fails leaves its test early with the logger still running, so it is
        // stopped here before its folder is removed. After a normal test this is a second stop.
        Logger::getInstance().stop();
        std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    // Path and name have to be set before start(). A failed ASSERT returns from this helper only,
    // so the calling test carries on with the failure recorded.
    void StartAt(const std::string& dir)
    {
        Logger& logger = Logger::getInstance();
        logger.setLoggerPath(Logger::MAIN_LOGGER_ID, dir);
        logger.setLoggerName(Logger::MAIN_LOGGER_ID, "cp");
        ASSERT_TRUE(logger.start());
    }
    std::string m_root;
    std::string m_dir;
    std::string m_file;
};

TEST_F(LoggerTest, WritesStartUpLinesThenEachRecordInTheExactFormat)
{
    StartAt(m_dir);
    // This is the line number of the LOGD call. The three log calls must follow directly, one per
    // line, because the loop below expects line, line + 1 and line + 2.
    const int line = __LINE__ + 1;
    LOGD("debug %d %s", 42, "text");
    LOGE("error line");
    LOGA("alarm line");
    Logger::getInstance().stop();

    std::vector<std::string> lines = Lines(ReadFile(m_file));
    // Two start-up lines and three records. The loop below also relies on this count to stay
    // inside expected.
    ASSERT_EQ(lines.size(), 5u);
    // Groups 1 to 7 are the date and time, 8 the thread id with at least four digits, 9 the level,
    // 10 the message, 11 the file and 12 its line. The message group is greedy, so it may hold
    // spaces and the last space before the CR LF separates it from file:line.
    const std::regex format(
        R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) \[(\d{4,})\] (LOG_[A-Z]+) (.*) ([^ ]+):(\d+)\r\n$)");
    // Records must carry the id of the thread that logged them, which is this one.
    const std::string tid = std::to_string(syscall(SYS_gettid));
    struct Expected {
        const char* level;
        std::string message;
        std::string file;
    };
    const Expected expected[] = {
        {"LOG_ALARM", kStarted, "Logger.cpp"},
        {"LOG_ALARM", "logger id=0 key=Main name=cp path=" + m_dir + " level=1 display=true", "Logger.cpp"},
        {"LOG_DEBUG", "debug 42 text", "LoggerTest.cpp"},
        {"LOG_ERROR", "error line", "LoggerTest.cpp"},
        {"LOG_ALARM", "alarm line", "LoggerTest.cpp"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_EQ(m[9], expected[i].level);
        EXPECT_EQ(m[10], expected[i].message);
        EXPECT_EQ(m[11], expected[i].file);
        int month = std::stoi(m[2]), day = std::stoi(m[3]), hour = std::stoi(m[4]);
        // The clock is not fixed, so only plausible ranges can be checked.
        EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23) << lines[i];
        // The first two lines come from Logger.cpp, whose line numbers and thread are not pinned
        // here. For i = 4 the expected line is line + 2, the LOGA call.
        if (i >= 2) {
            // Compared as numbers, because the four-digit minimum means a short id is padded: 0042
            // and 42 are equal here.
            EXPECT_EQ(std::stoi(m[8]), std::stoi(tid));
            EXPECT_EQ(std::stoi(m[12]), line + static_cast<int>(i) - 2);
        }
    }
}

TEST_F(LoggerTest, FiltersBelowDebugAndWritesNothingOutsideStartStop)
{
    LOGD("before start");
    StartAt(m_dir);
    // prePushLog tells whether a level passes the filter. Trace and debug are the two sides of the
    // limit, asked while the logger runs.
    EXPECT_FALSE(Logger::getInstance().prePushLog(Logger::MAIN_LOGGER_ID, LOG_LEVEL_TRACE));
    EXPECT_TRUE(Logger::getInstance().prePushLog(Logger::MAIN_LOGGER_ID, LOG_LEVEL_DEBUG));
    CVCP_LOG(LOG_LEVEL_TRACE, "trace line");
    CVCP_LOG(LOG_LEVEL_WARN, "warn line");
    // The file is read only after stop(), and the record logged after it must leave no trace.
    Logger::getInstance().stop();
    LOGE("after stop");

    std::string text = ReadFile(m_file);
    EXPECT_EQ(text.find("before start"), std::string::npos);
    EXPECT_EQ(text.find("trace line"), std::string::npos);
    EXPECT_EQ(text.find("after stop"), std::string::npos);
    // The spaces around the text pin the level in front of the message and the gap before the file
    // name.
    EXPECT_NE(text.find(" LOG_WARN warn line "), std::string::npos);
}

TEST_F(LoggerTest, CutsLongMessagesSoTheWholeLineFitsTheRecord)
{
    StartAt(m_dir);
    // The length has to stay above LOG_RECORD_SIZE, or nothing would be cut and the size check
    // below would fail.
    std::string longText(20000, 'x');
    LOGD("%s", longText.c_str());
    Logger::getInstance().stop();

    std::vector<std::string> lines = Lines(ReadFile(m_file));
    ASSERT_EQ(lines.size(), 3u);
    // The size includes the CR LF, so a cut line fills the record exactly.
    EXPECT_EQ(lines[2].size(), static_cast<size_t>(LogData::LOG_RECORD_SIZE));
    // The cut falls in the message: the file name, line number and line ending must survive it.
    EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"(xxxx LoggerTest\.cpp:\d+\r\n$)")));
}

TEST_F(LoggerTest, CreatesMissingFoldersUnderTheMaskAndEmptiesTheOldFile)
{
    // The mask belongs to the whole process, so it is put back before the first ASSERT can leave
    // the test. With 022, mode 0777 becomes 0755 and 0666 becomes 0644.
    mode_t previous = umask(022);
    const std::string nested = m_root + "/a/b/";
    StartAt(nested);
    Logger::getInstance().stop();
    umask(previous);
    struct stat st;
    ASSERT_EQ(stat((m_root + "/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat((nested + "cp.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A second job empties the file before it starts: only its own start-up lines remain.
    std::ofstream(nested + "cp.log", std::ios::app) << "old job line\r\n";
    // Runs while the logger is stopped and uses the path left by the first StartAt. Without it the
    // file would hold five lines: two from the first run, the old job line and two new ones.
    EXPECT_TRUE(Logger::getInstance().truncateLogFile());
    StartAt(nested);
    Logger::getInstance().stop();
    std::vector<std::string> lines = Lines(ReadFile(nested + "cp.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(kStarted), std::string::npos);
}

// A process that runs one job after another: a job that found the fixed file
// held wrote a file of its own, and the next job takes the fixed file again.
TEST_F(LoggerTest, EachJobOfAProcessStartsFromTheFixedFileName)
{
    Logger& logger = Logger::getInstance();
    logger.setLoggerPath(Logger::MAIN_LOGGER_ID, m_dir);
    logger.setLoggerName(Logger::MAIN_LOGGER_ID, "cp");
    ASSERT_TRUE(logger.openJobLog("41"));
    ASSERT_TRUE(logger.start());
    logger.stop();

    // A descriptor from its own open() has its own flock lock, so it conflicts with the logger's
    // even within one process.
    const int other = open(m_file.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // another job's filter writes it
    ASSERT_TRUE(logger.openJobLog("42"));
    ASSERT_TRUE(logger.start());
    EXPECT_EQ(logger.logFilePath(), m_dir + "cp-42.log");
    logger.stop();
    // Closing the only descriptor of that open file drops the lock, which frees the fixed file for
    // job 43.
    close(other);

    ASSERT_TRUE(logger.openJobLog("43"));
    ASSERT_TRUE(logger.start());
    EXPECT_EQ(logger.logFilePath(), m_file);
    logger.stop();
}

// Jobs one after another, as a print server runs filters: the fixed file
// holds the last job's log, every job's log is also kept under its id, and
// only the newest KEPT_JOB_LOGS of those stay.
TEST_F(LoggerTest, EveryJobsLogIsKeptUnderItsIdAndTheOldestGoBeyondTheBound)
{
    Logger& logger = Logger::getInstance();
    logger.setLoggerPath(Logger::MAIN_LOGGER_ID, m_dir);
    logger.setLoggerName(Logger::MAIN_LOGGER_ID, "cp");
    // Three more than the bound, so jobs 1 to 3 must be gone and job 4 is the oldest one kept.
    const int jobs = Logger::KEPT_JOB_LOGS + 3;
    for (int job = 1; job <= jobs; ++job) {
        ASSERT_TRUE(logger.openJobLog(std::to_string(job)));
        ASSERT_TRUE(logger.start());
        LOGD("line of job %d", job);
        logger.stop();
    }
    // The space at the end keeps job 1 from matching the line of job 12.
    const std::string last = "line of job " + std::to_string(jobs) + " ";
    EXPECT_NE(ReadFile(m_file).find(last), std::string::npos);
    for (int job = 1; job <= jobs; ++job) {
        const std::string kept = m_dir + "cp-" + std::to_string(job) + ".log";
        if (job <= jobs - Logger::KEPT_JOB_LOGS) {
            EXPECT_NE(access(kept.c_str(), F_OK), 0) << kept << " was not removed";
        } else {
            EXPECT_NE(ReadFile(kept).find("line of job " + std::to_string(job) + " "), std::string::npos) << kept;
        }
    }
}

TEST_F(LoggerTest, NeverWritesThroughAPlantedSymlink)
{
    const std::string victimDir = m_root + "/victim/";
    ASSERT_EQ(mkdir(victimDir.c_str(), 0755), 0);
    const std::string victim = victimDir + "cp.log";
    std::ofstream(victim) << "precious";

    struct Case {
        const char* name;
        std::string logDir;
        // A plain function pointer is enough because the lambdas below capture nothing. An ASSERT
        // inside one ends only that lambda.
        void (*plant)(const std::string& logDir, const std::string& victimDir);
    };
    const Case cases[] = {
        {"symlink as the log file", m_root + "/filelink/",
         [](const std::string& dir, const std::string& victimDir) {
             ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
             ASSERT_EQ(symlink((victimDir + "cp.log").c_str(), (dir + "cp.log").c_str()), 0);
         }},
        {"symlink as the log folder", m_root + "/dirlink/",
         [](const std::string& dir, const std::string& victimDir) {
             // The slash at the end is dropped, since the link has to be created under the
             // folder's bare name.
             ASSERT_EQ(symlink(victimDir.c_str(), dir.substr(0, dir.size() - 1).c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant(c.logDir, victimDir);
        Logger& logger = Logger::getInstance();
        logger.setLoggerPath(Logger::MAIN_LOGGER_ID, c.logDir);
        logger.setLoggerName(Logger::MAIN_LOGGER_ID, "cp");
        // Emptying the log through the link would wipe the victim, so the call has to report
        // failure.
        EXPECT_FALSE(logger.truncateLogFile());
        // The result is not checked: the logger may start or not, as long as the victim keeps its
        // content.
        logger.start();
        LOGE("must not land in the victim");
        logger.stop();
        // Comparing the whole content catches an emptied file as well as an appended line.
        EXPECT_EQ(ReadFile(victim), "precious");
    }
}

TEST_F(LoggerTest, RefusesAFolderOwnedByAnotherUser)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the folder to another user";
    }
    ASSERT_EQ(mkdir(m_dir.c_str(), 0777), 0);
    ASSERT_EQ(chown(m_dir.c_str(), 65534, 65534), 0);
    // StartAt expects start() to succeed even here: a refused folder costs the log file, not the
    // run.
    StartAt(m_dir);
    LOGE("must not be written");
    Logger::getInstance().stop();
    struct stat st;
    // stat has to fail, so not even an empty file may have been created.
    EXPECT_NE(stat(m_file.c_str(), &st), 0);
}

}  // namespace
