#pragma once
// The application defines some of PAPPL's and libcups's functions itself, so
// that their callers come to it first (the executable's definition wins over
// the shared library's). Such a definition reaches the library's own through
// NextDefinition.

#include <dlfcn.h>

// The library's definition of the function `name` that the application takes
// the place of.
template <typename Function>
Function NextDefinition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
