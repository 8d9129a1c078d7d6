/*
 * Checks how a device URI is split into model, output folder, faults and printer status. One
 * parameterised test goes through URIs that parse and compares all four parts, with empty text for
 * a part the URI leaves out. The other goes through URIs that must be refused and looks for the
 * telling part of the error text.
 */
#include "DeviceUri.h"

#include <gtest/gtest.h>

using cardsim::DeviceUri;

namespace {

// The name ends up in the test's name, where GoogleTest allows only letters, digits and
// underscores.
struct UriCase {
    const char* name;
    const char* uri;
    const char* model;
    const char* outDir;
    const char* faults;
    const char* status;
};

class DeviceUriAccepted : public ::testing::TestWithParam<UriCase> {};

TEST_P(DeviceUriAccepted, GivesModelFolderFaultsAndStatus)
{
    const UriCase& c = GetParam();
    DeviceUri uri;
    std::string error;
    ASSERT_TRUE(DeviceUri::parse(c.uri, uri, error)) << error;
    EXPECT_EQ(uri.model, c.model);
    EXPECT_EQ(uri.outDir, c.outDir);
    EXPECT_EQ(uri.faults, c.faults);
    EXPECT_EQ(uri.status, c.status);
}

// A parameter is split at its first '=' and percent escapes are decoded, so
// "fault=close=3%2Cstopread=3" gives the faults "close=3,stopread=3". Parameters are not tied to
// one order, and empty ones around '&' are skipped.
INSTANTIATE_TEST_SUITE_P(
    Uris, DeviceUriAccepted,
    ::testing::Values(UriCase{"ModelFromPpd", "cardsim:/", "", "", "", ""},
                      UriCase{"BareScheme", "cardsim:", "", "", "", ""},
                      UriCase{"Model", "cardsim:/velto", "velto", "", "", ""},
                      UriCase{"TrailingSlash", "cardsim://nimsa/", "nimsa", "", "", ""},
                      UriCase{"Folder", "cardsim:/brimo?out=/tmp/cards", "brimo", "/tmp/cards", "", ""},
                      UriCase{"PercentEncoded", "cardsim:/quessa?out=/tmp/my%20cards&fault=close=3%2Cstopread=3",
                              "quessa", "/tmp/my cards", "close=3,stopread=3", ""},
                      UriCase{"AllParameters", "cardsim:/pellor?status=3*notready&fault=noreply=2&out=/x", "pellor",
                              "/x", "noreply=2", "3*notready"},
                      UriCase{"EmptyParameterSkipped", "cardsim:/sarvo?&out=/y&", "sarvo", "/y", "", ""}),
    [](const ::testing::TestParamInfo<UriCase>& info) { return std::string(info.param.name); });

// A percent sign needs two hex digits after it, so "%2" at the end and "%zz" make the whole
// parameter malformed, just like one without '='.
TEST(DeviceUriRefused, NamesWhatIsWrong)
{
    const struct {
        const char* uri;
        const char* errorPart;
    } cases[] = {
        {"usb://Corvale/Velto", "does not start with cardsim:"},
        {"cardsim:/laser", "unknown model \"laser\""},
        {"cardsim:/velto?speed=2", "unknown device URI parameter \"speed\""},
        {"cardsim:/velto?out", "\"out\" is not name=value"},
        {"cardsim:/velto?out=/a%2", "\"out=/a%2\" is not name=value"},
        {"cardsim:/velto?out=/a%zz", "is not name=value"},
    };
    for (const auto& c : cases) {
        DeviceUri uri;
        std::string error;
        EXPECT_FALSE(DeviceUri::parse(c.uri, uri, error)) << c.uri;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.uri << ": " << error;
    }
}

}  // namespace
