/*
 * Runs cupsfilter against a private server tree, so the filters come from a temporary folder
 * instead of the installed ServerBin. The constructor builds the tree once and records the
 * outcome, which a caller checks before converting anything. ToRaster and ToPrinter differ only in
 * the arguments they hand to Run, which starts the child process, captures both of its output
 * streams in files inside the tree and returns its status and messages.
 */
#include "CupsFilterTree.h"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"

namespace fs = std::filesystem;
using testsupport::ChildDescriptor;
using testsupport::ChildProcess;
using testsupport::ChildSetup;

namespace {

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
    // The loop above may have linked an upstream filter of this name. copy_file without an
    // overwrite option fails on an existing target, so the name is freed first; removing a missing
    // file is no error.
    fs::remove(ours, ec);
    if (!fs::copy_file(FILTER_EXE, ours, ec)) {
        return false;
    }
    fs::permissions(ours, fs::perms(0755), ec);
    return !ec;
}

}  // namespace

// m_tree is declared before m_dir, so the folder exists by the time its path is copied; keep that
// order in the class.
CupsFilterTree::CupsFilterTree() : m_tree("cvcp_cups"), m_dir(m_tree.path())
{
    // An empty path skips Build, which would otherwise create its folders relative to the current
    // directory.
    m_ready = !m_dir.empty() && Build();
}

CupsFilterTree::~CupsFilterTree() = default;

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
    // Flushing pushes the buffered text out now, so a failed write shows in the result instead of
    // going unnoticed in the destructor.
    return static_cast<bool>(conf.flush());
}

CupsFilterResult CupsFilterTree::ToRaster(const std::string& ppd, const std::string& input,
                                          const std::string& outName) const
{
    return Run(ppd, input, false, outName, {});
}

CupsFilterResult CupsFilterTree::ToPrinter(const std::string& ppd, const std::string& input, const std::string& outName,
                                           const std::vector<std::string>& options) const
{
    return Run(ppd, input, true, outName, options);
}

CupsFilterResult CupsFilterTree::Run(const std::string& ppd, const std::string& input, bool toPrinter,
                                     const std::string& outName, const std::vector<std::string>& options) const
{
    CupsFilterResult result;
    // The output and its ".stderr" file are named after outName, so a second run with the same
    // name in one tree overwrites the first.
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
    ChildSetup cupsfilter;
    cupsfilter.program = CUPSFILTER_EXE;
    cupsfilter.argv = args;
    cupsfilter.descriptors = {
        ChildDescriptor::File(0, "/dev/null", O_RDONLY),
        ChildDescriptor::File(1, result.output, O_WRONLY | O_CREAT | O_TRUNC),
        ChildDescriptor::File(2, errPath, O_WRONLY | O_CREAT | O_TRUNC),
    };
    // The C locale: cupsfilter translates the messages the tests look for.
    cupsfilter.unsetEnv = {"LANG", "LC_*"};
    cupsfilter.setEnv["LC_ALL"] = "C";
    const testsupport::ChildExit exit = ChildProcess::Run(cupsfilter);
    // A child that was killed or did not end leaves status at -1, so a check for 0 fails.
    if (exit.ended && exit.exited) {
        result.status = exit.code;
    }
    // Read whatever the status, so that a failed run still explains itself.
    result.messages = testsupport::ReadFile(errPath);
    return result;
}
