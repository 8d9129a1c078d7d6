#pragma once
// The start-up check that the PAPPL library this process runs with is the one
// the application was built for. The application replaces some of PAPPL's and
// libcups's functions and calls a few private ones (Seam.h); against another
// release, or a build of it whose calls do not go through its symbol table,
// those replacements would silently be skipped or land in changed code. The
// server then refuses to start rather than run half replaced.

#include <string>
#include <vector>

class PapplGuard {
public:
    // One line per problem, naming the symbol of the seam and what is wrong;
    // empty when all resolve as the application needs. A replaced symbol must
    // resolve to the application's own definition, have a definition in its
    // library (which the application hands the call to), and libpappl must
    // call it through its symbol table. A called symbol must resolve to libpappl.
    static std::vector<std::string> SymbolProblems();

    // The mismatch between the PAPPL release a Server header names
    // ("Unknown PAPPL/1.3.1 CUPS IPP/2.0") and the release this build needs;
    // empty when they agree.
    static std::string VersionProblem(const char* serverHeader);

    // The Server header text compiled into the loaded libpappl ("Unknown
    // PAPPL/1.3.1 CUPS IPP/2.0"). PAPPL fills papplSystemGetServerHeader() only
    // once the system runs, after its listeners are open; this text is the
    // same release's header, available before anything listens. Empty if not found.
    static std::string BuiltInServerHeader();

    // The PAPPL release this build needs ("1.3.1").
    static const char* NeededRelease();

    // What the server prints before it exits: each problem, the release it
    // needs and the package to install.
    static std::string Refusal(const std::vector<std::string>& problems);
};
