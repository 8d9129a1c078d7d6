#pragma once
// Command line of the raster writer and the page header it asks for.

#include <cups/raster.h>

#include <string>
#include <vector>

class RasterOptions {
public:
    // False with a message for an unusable command line.
    bool Parse(int argc, char** argv, std::string* error);
    static const char* Usage();

    // The header of every page: defaults from the options, then each --set in order.
    cups_page_header2_t MakeHeader() const;

    int pages = 1;
    std::string output;
    std::string imagePath;
    std::vector<std::string> patterns{"bars"};
    bool landscape = false;
    unsigned resolution[2] = {300, 300};
    unsigned width = 0;  // 0: a CR80 card at the resolution
    unsigned height = 0;
    // Any number, also one outside cups_cspace_t, for headers the filter must refuse.
    unsigned colorSpace = CUPS_CSPACE_RGB;
    unsigned bitsPerColor = 8;
    bool duplex = false;
    bool compressed = false;
    // PWG raster of this PWG media ("na_letter_8.5x11in"), its header made
    // by libcups from the media, colour space, bits and resolution; empty:
    // CUPS raster with the header built field by field.
    std::string pwgMedia;
    // Rows of pixel data written for the last page (fewer than its height cut the job short).
    long lastPageRows = -1;

    struct FieldValue {
        std::string field;
        std::vector<unsigned> values;
    };
    std::vector<FieldValue> overrides;

private:
    cups_page_header2_t MakePwgHeader() const;
    bool ParseOne(const std::string& option, const char* value, std::string* error);
};

// Sets one logged header field by name ("cupsWidth", "HWResolution", ...);
// false for an unknown name or a wrong number of values.
bool SetHeaderField(cups_page_header2_t* header, const std::string& field, const std::vector<unsigned>& values);
// The PWG raster type of a colour space and bit depth ("srgb_8", "sgray_8");
// empty when PWG raster has none.
std::string PwgRasterType(unsigned space, unsigned bitsPerColor);
// Number of colour channels of a colour space in chunked order (0 for unknown).
unsigned ChannelsOf(unsigned space);
// The header's colour space as the number it holds (it may be no cups_cspace_t value).
unsigned ColorSpaceNumber(const cups_page_header2_t& header);
