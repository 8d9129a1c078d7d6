#pragma once
// The one place where the application reaches into PAPPL 1.3.1 beyond its
// public API (README.md in this folder lists every symbol and why).
//
// The application defines some of PAPPL's and libcups's functions itself, so
// that PAPPL's calls come to it first (the executable's definition wins over
// the shared library's when the library calls through its symbol table). Each
// such definition lives in this folder, hands the call to the application's
// own code and reaches the library's definition through Seam::Library. A few
// private PAPPL functions are called directly; they are listed too.
//
// PapplGuard (Guard.h), at start, makes sure that every listed symbol resolves
// as expected and that the running PAPPL is the release this was built for.

#include <dlfcn.h>

#include <string>
#include <vector>

namespace Seam {

enum class Use {
    Replaced,  // the application defines it; the library's calls reach it
    Called,    // a private PAPPL function the application calls
};

struct Entry {
    const char* symbol;
    const char* library;  // "libpappl" or "libcups"
    Use use;
};

// Every symbol of the seam.
const std::vector<Entry>& Entries();

// The library's own definition of a function the application takes the place
// of (checked at start to exist).
template <typename Function>
Function Library(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Records that the application's definition of `symbol` answered a call from
// `caller` (the return address). With CORVALE_SEAM_TRACE naming a file, each
// symbol called from a library (not from the application itself) is written
// to it once: the canary tests read it to see that PAPPL's calls reached the
// application.
void Answered(const char* symbol, const void* caller);

}  // namespace Seam
