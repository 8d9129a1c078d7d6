#pragma once
// A small PPD written to a temporary file for one test: a model number and a
// few options whose choices carry the given code texts.

#include <cups/ppd.h>

#include <string>
#include <utility>
#include <vector>

class TestPpd {
public:
    using Choices = std::vector<std::pair<std::string, std::string>>;  // name, code text

    // modelNumber < 0 leaves the *cupsModelNumber line out.
    explicit TestPpd(int modelNumber = 1);
    ~TestPpd();
    TestPpd(const TestPpd&) = delete;
    TestPpd& operator=(const TestPpd&) = delete;

    // An option whose default is the given choice name (which need not exist).
    TestPpd& Option(const std::string& keyword, const Choices& choices, const std::string& defaultChoice);
    // An option with one choice "Only", the default, carrying the code text.
    TestPpd& Code(const std::string& keyword, const std::string& code);

    // Writes and opens the PPD, marks its defaults and then the job options (cupsMarkOptions).
    ppd_file_t* Open(const char* jobOptions = nullptr);

private:
    std::string m_text;
    std::string m_path;
    ppd_file_t* m_ppd = nullptr;
};
