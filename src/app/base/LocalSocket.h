#pragma once
// The local socket on which the server listens and PAPPL's sub-commands find
// it. PAPPL puts it where the program's name and the user say
// (/run/corvale-printer-app.sock as root, $TMPDIR/corvale-printer-appUID.sock
// otherwise), so that every server of a user shares one socket and a
// sub-command reaches the server started last. "-o socket=PATH", given to the
// server and to its sub-commands, gives an instance a socket of its own:
// the application takes the place of PAPPL's choice (the seam in pappl/).

#include <cups/cups.h>

#include <string>

class LocalSocket {
public:
    // Takes "-o socket=PATH" (or "-osocket=PATH") out of the arguments, which
    // PAPPL would pass on as a job or printer option, and keeps the path.
    static void TakeOption(int* argc, char* argv[]);
    // The socket of the server for the user: the option's path, or PAPPL's.
    static std::string Path(const std::string& baseName, unsigned uid);
    // A connection to the server the sub-commands reach: the user's own, or
    // else root's; null when neither answers.
    static http_t* Connect(const std::string& baseName);
};
