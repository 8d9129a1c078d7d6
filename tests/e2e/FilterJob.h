#pragma once
// One print job through the real filter and the virtual printer: a raster job
// from the raster writer, rastertocorvcp with a PPD and the options as CUPS
// passes them, its standard output into the live printer and the printer's
// replies into the filter's back channel (descriptor 3).

#include <string>
#include <vector>

#include "ErrorLines.h"

#include "cardsim/Decoder.h"
#include "cardsim/LivePrinter.h"

struct FilterJob {
    std::string model;                    // PPD base name: "velto", "nimsa", ...
    std::string options;                  // the job's option string, "k=v k=v"
    std::vector<std::string> rasterArgs;  // raster writer options
    std::string status;                   // status script of the printer
    std::string faults;                   // faults of the printer
    std::string ppdPath;                  // overrides the generated PPD of the model
    std::string sigtermAfter;             // SIGTERM once the log holds this text
    std::string filter = FILTER_EXE;      // the filter executable to run
    double rasterKept = 1.0;              // share of the raster file kept: below 1 the stream is cut
};

struct FilterOutcome {
    int exitStatus = -1;  // 128 + signal when the filter was killed
    std::string stderrText;
    std::string log;  // the filter's log file
    cardsim::DecodeResult decoded;
    std::vector<cardsim::SentReply> replies;
    std::vector<uint8_t> stream;
    std::string setupError;  // why the job could not be run
};

FilterOutcome RunFilterJob(const FilterJob& job);

// The generated PPD of a model.
std::string ModelPpd(const std::string& model);
// Writes a copy of the model's PPD with one more choice of an option.
// Writes a copy of the model's PPD with the duplex option added (the rewritable
// model's PPD offers none, yet a duplex job must still be handled).
std::string PpdWithDuplexOption(const std::string& model, const std::string& dir);
std::string PpdWithChoice(const std::string& model, const std::string& dir, const std::string& option,
                          const std::string& choice, const std::string& code);
