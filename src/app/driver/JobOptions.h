#pragma once
// A job's settings as the PPD's options and choices: the standard IPP
// attributes turned into the options they stand for (sides -> Duplex,
// print-color-mode -> ColorModel, printer-resolution -> Resolution), and each
// vendor attribute from the job, or else from the printer's default, turned
// into its option's choice. What is not given keeps the PPD's default.

#include <cups/cups.h>

#include <map>
#include <string>
#include <vector>

#include "driver/VendorOption.h"

class JobOptions {
public:
    JobOptions() = default;
    ~JobOptions();
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;

    // sides: "one-sided", "two-sided-long-edge", "two-sided-short-edge".
    void SetSides(const std::string& sides);
    void SetMonochrome(bool monochrome);
    void SetResolution(int xdpi, int ydpi);
    // Vendor values by attribute name: the job's win over the printer's
    // defaults, a job value that fits no choice gives way to the default.
    void SetVendorValues(const std::vector<VendorOption>& options, const std::map<std::string, std::string>& job,
                         const std::map<std::string, std::string>& printerDefaults);

    int Count() const { return m_count; }
    cups_option_t* Options() const { return m_options; }
    // The choice given for a PPD option; empty when none was given.
    std::string Get(const std::string& ppdKeyword) const;
    // Values that fit no choice of their option ("name=value"), for the job's log.
    const std::vector<std::string>& Ignored() const { return m_ignored; }

private:
    void Add(const std::string& keyword, const std::string& choice);

    int m_count = 0;
    cups_option_t* m_options = nullptr;
    std::vector<std::string> m_ignored;
};
