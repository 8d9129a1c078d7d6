/*
 * Copies out the lines that begin with "ERROR:"; the word further along a line does not count.
 */
#include "ErrorLines.h"

#include <sstream>

std::string ErrorLines(const std::string& stderrText)
{
    std::istringstream in(stderrText);
    std::string line;
    std::string errors;
    while (std::getline(in, line)) {
        if (line.rfind("ERROR:", 0) == 0) {
            errors += line + "\n";
        }
    }
    return errors;
}
