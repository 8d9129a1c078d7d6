#pragma once
// A throw-away CUPS server-bin tree for cupsfilter: a temporary folder with a
// cups-files.conf whose ServerBin holds links to CUPS's upstream filters and a
// copy of rastertocorvcp, and whose TempDir lies inside the folder too. No
// scheduler is involved; cupsfilter runs the chain as the calling user.

#include <string>
#include <vector>

#include "TempDir.h"

struct CupsFilterResult {
    int status = -1;       // cupsfilter's exit status; -1 if it did not exit normally
    std::string output;    // path of the captured standard output
    std::string messages;  // standard error: the filters' INFO/DEBUG/ERROR lines
};

class CupsFilterTree {
public:
    CupsFilterTree();
    ~CupsFilterTree();
    CupsFilterTree(const CupsFilterTree&) = delete;
    CupsFilterTree& operator=(const CupsFilterTree&) = delete;

    // False if the tree could not be made.
    bool Ready() const { return m_ready; }
    // Folder for the test's own files; removed with the tree.
    const std::string& Dir() const { return m_dir; }

    // The upstream filters only: INPUT to application/vnd.cups-raster.
    CupsFilterResult ToRaster(const std::string& ppd, const std::string& input, const std::string& outName) const;
    // The whole chain up to the printer, ending in the PPD's *cupsFilter2 (our
    // filter); `options` are the job's options, "name=value" each.
    CupsFilterResult ToPrinter(const std::string& ppd, const std::string& input, const std::string& outName,
                               const std::vector<std::string>& options = {}) const;

private:
    bool Build();
    CupsFilterResult Run(const std::string& ppd, const std::string& input, bool toPrinter, const std::string& outName,
                         const std::vector<std::string>& options) const;

    testsupport::TempDir m_tree;
    std::string m_dir;
    std::string m_conf;
    bool m_ready = false;
};
