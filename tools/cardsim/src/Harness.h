#pragma once
// Runs the filter against the virtual printer: rastertocorvcp gets the PPD in
// its environment, the job's options and the raster file as arguments, its
// standard output goes into the live printer, and the printer's replies come
// back on the filter's descriptor 3 (the back channel). The filter's exit
// status, its log file, the printer's report and the previews land in a folder.

#include "cardsim/LivePrinter.h"
#include "cardsim/Previews.h"
#include "ReportWriter.h"

#include <string>

namespace cardsim {

struct HarnessOptions {
    std::string ppd;
    std::string options;       // the job's option string, "k=v k=v"
    std::string statusScript;  // script text (see StatusScript)
    std::string faults;        // fault list (see FaultPlan)
    std::string outDir;
    std::string raster;
    std::string filter;  // filter executable; empty: the one of the build tree or PATH
    int timeoutSeconds = 300;
    Previews previews = Previews::Cards;
    std::string logFile = filterLogFile();

    // The filter's fixed log file: cp.log in the folder CORVALE_LOG_DIR names, or in /tmp/cvcp_log.
    static std::string filterLogFile();
};

class Harness {
public:
    explicit Harness(HarnessOptions options) : m_options(std::move(options)) {}

    // Returns the filter's exit status (128 + signal when it was killed), or
    // 125 when the job could not be set up; error then says why.
    int run(std::string& error);
    Model model() const { return m_model; }
    // Whether the stream of the last run conformed.
    bool conforming() const { return m_conforming; }

    // Model number and bidirectional setting of the PPD with the job's options marked.
    static bool readPpd(const std::string& ppd, const std::string& options, Model& model, bool& bidi,
                        std::string& error);
    // The default filter: next to this program's build tree, then beside it, then on PATH.
    static std::string findFilter();

private:
    bool startFilter(int& outRead, int& backWrite, std::string& error);
    void waitFilter(FilterOutcome& outcome, bool kill);
    void copyLog() const;

    HarnessOptions m_options;
    Model m_model = Model::Velto;
    bool m_conforming = false;
    int m_pid = -1;
};

}  // namespace cardsim
