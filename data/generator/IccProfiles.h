#pragma once
// The two colour profiles of a model folder, built with Little CMS.

#include <string>

class IccProfiles {
public:
    // The sRGB profile: the colour space of the rendered page.
    static bool WriteSrgb(const std::string& path);
    // A matrix/TRC RGB output profile of a dye-sublimation card printer: primaries
    // inside those of sRGB (dye on card film reaches less saturated colours) and a
    // steeper tone curve (the dyes build up density late in the highlights).
    static bool WriteCardPrinter(const std::string& path);
};
