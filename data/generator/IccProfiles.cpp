/*
 * Builds two RGB profiles in memory with Little CMS and saves each to the given path. Both writers
 * end in SaveAndClose, which takes over the profile handle and closes it whether or not the save
 * works; a failure is reported as false.
 */
#include "IccProfiles.h"

#include <lcms2.h>

namespace {

bool SetText(cmsHPROFILE profile, cmsTagSignature tag, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu == nullptr) {
        return false;
    }
    bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    // cmsWriteTag stores its own copy, so the text is freed here on success and failure alike.
    cmsMLUfree(mlu);
    return ok;
}

bool SaveAndClose(cmsHPROFILE profile, const std::string& path)
{
    bool ok = cmsSaveProfileToFile(profile, path.c_str()) != FALSE;
    cmsCloseProfile(profile);
    return ok;
}

}  // namespace

bool IccProfiles::WriteSrgb(const std::string& path)
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (profile == nullptr) {
        return false;
    }
    return SaveAndClose(profile, path);
}

bool IccProfiles::WriteCardPrinter(const std::string& path)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {
        {0.610, 0.330, 1.0},  // red
        {0.320, 0.560, 1.0},  // green
        {0.160, 0.090, 1.0},  // blue
    };
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.4);
    if (gamma == nullptr) {
        return false;
    }
    // All three channels share one curve, so it is freed once, after the profile has taken its
    // copies.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    if (profile == nullptr) {
        return false;
    }
    // cmsCreateRGBProfile marks its result as a display profile; a printer needs the output class.
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    if (!SetText(profile, cmsSigProfileDescriptionTag, "Corvale dye-sublimation card printer RGB") ||
        !SetText(profile, cmsSigCopyrightTag, "No copyright, use freely")) {
        cmsCloseProfile(profile);
        return false;
    }
    return SaveAndClose(profile, path);
}
