#pragma once
// The CUPS filter's channel: commands go to standard output (the backend
// reads them), replies come from the CUPS back channel on descriptor 3.

#include "Command/Channel.h"

class StdioChannel : public Channel {
public:
    static constexpr unsigned long CHUNK_SIZE = 4096;

    // Writes in chunks of at most CHUNK_SIZE bytes, each once the output takes
    // data.
    bool Write(const unsigned char* data, size_t len) override;
    bool Flush() override;
    ssize_t Read(unsigned char* data, size_t len, double timeoutSeconds) override;
    void DiscardPending() override;
    // The filter is one job per process: the job is cancelled when the
    // process's cancel flag (set by SIGTERM) is.
    bool Cancelled() override;

private:
    static bool OutputTakesData();
};
