#pragma once
// Shared pieces of the fuzz targets: a private scratch folder, standard output
// sent to a sink, and one whole filter job run in-process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process under the system temp folder (created once).
const std::string& ScratchDir();
// Writes the bytes to <scratch>/<name> and returns the file's path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// Points descriptor 1 (the printer command stream) at /dev/null.
void SendOutputToSink();

// Runs one filter job as CUPS would start it, with the raster named as a file;
// returns what the driver reported.
bool RunFilterJob(const std::string& ppdPath, const std::string& options, const std::string& rasterPath);

// Folder of the generated PPDs ("<folder>/<model>.ppd").
std::string PpdDir();

}  // namespace fuzz
