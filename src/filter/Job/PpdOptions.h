#pragma once
// A model's PPD as the catalogue of the job's options: it is opened, its
// defaults are marked, then the job's own choices, and the settings are read
// from what is marked (JobInfo::Initialize).

#include <cups/cups.h>
#include <cups/ppd.h>

#include <string>

class PpdOptions {
public:
    // Opens the PPD at `path`; IsOpen() is false when it cannot be read.
    explicit PpdOptions(const char* path);
    ~PpdOptions();
    PpdOptions(const PpdOptions&) = delete;
    PpdOptions& operator=(const PpdOptions&) = delete;

    bool IsOpen() const;
    // Why the PPD could not be opened.
    const std::string& Error() const;
    // Marks the PPD's defaults, then the given options over them.
    void Mark(int count, cups_option_t* options);
    ppd_file_t* Get() const;

private:
    ppd_file_t* m_ppd = nullptr;
    std::string m_error;
};
