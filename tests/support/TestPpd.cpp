/*
 * Builds a PPD as text, then writes it to a temporary file and has CUPS parse it. Options are
 * added by chained calls and must come before Open, which writes the text as it stands. The object
 * owns the parsed PPD and the file, so the returned pointer is valid only while it lives.
 */
#include "TestPpd.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

TestPpd::TestPpd(int modelNumber)
{
    m_text = "*PPD-Adobe: \"4.3\"\n"
             "*FormatVersion: \"4.3\"\n"
             "*FileVersion: \"1.0\"\n"
             "*LanguageVersion: English\n"
             "*LanguageEncoding: ISOLatin1\n"
             "*PCFileName: \"test.ppd\"\n"
             "*Manufacturer: \"Test\"\n"
             "*Product: \"(Test)\"\n"
             "*ModelName: \"Test\"\n"
             "*NickName: \"Test\"\n"
             "*ShortNickName: \"Test\"\n";
    if (modelNumber >= 0) {
        m_text += "*cupsModelNumber: " + std::to_string(modelNumber) + "\n";
    }
}

TestPpd::~TestPpd()
{
    if (m_ppd != nullptr) {
        ppdClose(m_ppd);
    }
    if (!m_path.empty()) {
        unlink(m_path.c_str());
    }
}

TestPpd& TestPpd::Option(const std::string& keyword, const Choices& choices, const std::string& defaultChoice)
{
    m_text += "*OpenUI *" + keyword + "/" + keyword + ": PickOne\n";
    m_text += "*Default" + keyword + ": " + defaultChoice + "\n";
    for (const auto& choice : choices) {
        m_text += "*" + keyword + " " + choice.first + "/" + choice.first + ": \"" + choice.second + "\"\n";
    }
    m_text += "*CloseUI: *" + keyword + "\n";
    return *this;
}

TestPpd& TestPpd::Code(const std::string& keyword, const std::string& code)
{
    // With keyword Speed and code 3 the choice line becomes *Speed Only/Only: "3", so marking the
    // defaults is enough to select the code.
    return Option(keyword, {{"Only", code}}, "Only");
}

ppd_file_t* TestPpd::Open(const char* jobOptions)
{
    char path[] = "/tmp/cvcp_test_ppd_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return nullptr;
    }
    close(fd);
    // Stored before parsing, so the destructor removes the file even when the PPD does not open.
    m_path = path;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ppdOpenFile reads it.
    std::ofstream(m_path) << m_text;
    m_ppd = ppdOpenFile(m_path.c_str());
    if (m_ppd == nullptr) {
        return nullptr;
    }
    // Defaults go first so that the job options marked below replace them.
    ppdMarkDefaults(m_ppd);
    if (jobOptions != nullptr) {
        cups_option_t* options = nullptr;
        int count = cupsParseOptions(jobOptions, 0, &options);
        cupsMarkOptions(m_ppd, count, options);
        cupsFreeOptions(count, options);
    }
    return m_ppd;
}
