#include "CupsFilterTree.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The caller's environment in the C locale: cupsfilter translates the
// messages the tests look for.
std::vector<std::string> CLocaleEnvironment()
{
    std::vector<std::string> env;
    for (char** var = environ; *var != nullptr; ++var) {
        const std::string entry(*var);
        if (entry.compare(0, 5, "LANG=") != 0 && entry.compare(0, 3, "LC_") != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("LC_ALL=C");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(&s[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// cupsfilter run as root accepts a filter only if the file and its folder are
// owned by root and not writable by group or others: a private copy with mode
// 0755 in a 0755 folder passes, whatever the build tree's permissions are.
bool InstallFilters(const fs::path& filterDir)
{
    std::error_code ec;
    fs::create_directories(filterDir, ec);
    fs::permissions(filterDir, fs::perms(0755), ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(CUPS_UPSTREAM_SERVERBIN "/filter", ec)) {
        fs::create_symlink(entry.path(), filterDir / entry.path().filename(), ec);
        if (ec) {
            return false;
        }
    }
    const fs::path ours = filterDir / "rastertocorvcp";
    fs::remove(ours, ec);
    if (!fs::copy_file(FILTER_EXE, ours, ec)) {
        return false;
    }
    fs::permissions(ours, fs::perms(0755), ec);
    return !ec;
}

}  // namespace

CupsFilterTree::CupsFilterTree()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/cvcp_cups_XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) {
        m_dir = pattern;
        m_ready = Build();
    }
}

CupsFilterTree::~CupsFilterTree()
{
    if (!m_dir.empty()) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

bool CupsFilterTree::Build()
{
    const fs::path root(m_dir);
    std::error_code ec;
    fs::permissions(root, fs::perms(0755), ec);
    fs::create_directories(root / "tmp", ec);
    if (ec || !InstallFilters(root / "bin" / "filter")) {
        return false;
    }
    m_conf = m_dir + "/cups-files.conf";
    std::ofstream conf(m_conf);
    conf << "ServerBin " << m_dir << "/bin\n"
         << "DataDir " << CUPS_DATADIR << "\n"
         << "TempDir " << m_dir << "/tmp\n";
    return static_cast<bool>(conf.flush());
}

CupsFilterResult CupsFilterTree::ToRaster(const std::string& ppd, const std::string& input,
                                          const std::string& outName) const
{
    return Run(ppd, input, false, outName, {});
}

CupsFilterResult CupsFilterTree::ToPrinter(const std::string& ppd, const std::string& input,
                                           const std::string& outName, const std::vector<std::string>& options) const
{
    return Run(ppd, input, true, outName, options);
}

CupsFilterResult CupsFilterTree::Run(const std::string& ppd, const std::string& input, bool toPrinter,
                                     const std::string& outName, const std::vector<std::string>& options) const
{
    CupsFilterResult result;
    result.output = m_dir + "/" + outName;
    const std::string errPath = result.output + ".stderr";
    // -e adds the PPD's own filters; "printer/..." is cupsfilter's name for
    // the printer's final format.
    std::vector<std::string> args = {CUPSFILTER_EXE, "-c", m_conf, "-p", ppd};
    if (toPrinter) {
        args.insert(args.end(), {"-e", "-m", "printer/card"});
    } else {
        args.insert(args.end(), {"-m", "application/vnd.cups-raster"});
    }
    for (const std::string& option : options) {
        args.insert(args.end(), {"-o", option});
    }
    args.push_back(input);
    std::vector<char*> argv = Pointers(args);
    std::vector<std::string> env = CLocaleEnvironment();
    std::vector<char*> envp = Pointers(env);

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(result.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.messages = ReadText(errPath);
    return result;
}
