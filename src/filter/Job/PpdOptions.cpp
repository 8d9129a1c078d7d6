/*
 * Owns one PPD from opening to closing, or keeps the error text when the opening fails; a pointer
 * from Get() must not be used after the object is gone.
 */
#include "Job/PpdOptions.h"

PpdOptions::PpdOptions(const char* path) : m_ppd(ppdOpenFile(path))
{
    if (m_ppd == nullptr) {
        int line = 0;
        const ppd_status_t status = ppdLastError(&line);
        m_error = std::string(ppdErrorString(status)) + " on line " + std::to_string(line);
    }
}

PpdOptions::~PpdOptions()
{
    if (m_ppd != nullptr) {
        ppdClose(m_ppd);
    }
}

bool PpdOptions::IsOpen() const
{
    return m_ppd != nullptr;
}

const std::string& PpdOptions::Error() const
{
    return m_error;
}

void PpdOptions::Mark(int count, cups_option_t* options)
{
    if (m_ppd == nullptr) {
        return;
    }
    // Defaults come first, since marking them afterwards would overwrite the job's choices.
    ppdMarkDefaults(m_ppd);
    if (count > 0) {
        cupsMarkOptions(m_ppd, count, options);
    }
}

ppd_file_t* PpdOptions::Get() const
{
    return m_ppd;
}
