/*
 * Turns the command line into raster settings and builds the page header from them. Parse checks
 * options as it meets them and then tests what depends on several together; the header functions
 * rely on that and report no errors. A header is either computed here from size, resolution and
 * colour space, or made by libcups for a named PWG media. In both cases the --set overrides come
 * last, through the same field table that validated them during parsing, so they can replace
 * derived values.
 */
#include "RasterOptions.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

namespace {

// CR80 page in pixels at 300 dpi (157.45 x 243.85 pt).
const unsigned kCardWidth300 = 656;
// 243.85 pt x 300 / 72 = 1016.04, cut to whole pixels; the width follows in the same way from
// 157.45 pt.
const unsigned kCardHeight300 = 1016;

// Parses into 64 bits so that too large a number is seen rather than wrapped: 4294967295 passes
// and 4294967296 fails. Negative numbers and trailing characters, as in "12a", fail too. The
// target is left alone on failure.
bool ParseUnsigned(const std::string& text, unsigned* value)
{
    // strtoll would stop at the end of an empty text and return 0, which the check below would
    // take for a valid number.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    long long parsed = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || parsed < 0 || parsed > 0xFFFFFFFFLL) {
        return false;
    }
    *value = static_cast<unsigned>(parsed);
    return true;
}

// "a,b,c" or "axb" into numbers.
bool ParseList(const std::string& text, std::vector<unsigned>* values)
{
    values->clear();
    std::string item;
    // Runs one step past the last character so that the final item is stored as well. "300x600"
    // gives 300 and 600, while "1,,2" and "1," fail on their empty item. Success therefore means
    // at least one value; after a failure the list may be partly filled.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == 'x') {
            unsigned value = 0;
            if (!ParseUnsigned(item, &value)) {
                return false;
            }
            values->push_back(value);
            item.clear();
        } else {
            item += text[i];
        }
    }
    return true;
}

// Keeps empty parts and returns at least one: "bars,,white" gives three, the middle one empty.
std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::string item;
    for (char c : text) {
        if (c == ',') {
            parts.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    parts.push_back(item);
    return parts;
}

// Names are matched in lower case only. A number is taken as it is, even if no known colour space
// has it, so a header can carry an arbitrary value.
bool ParseColorSpace(const std::string& text, unsigned* space)
{
    static const std::map<std::string, unsigned> kNames = {
        {"w", CUPS_CSPACE_W},       {"rgb", CUPS_CSPACE_RGB}, {"k", CUPS_CSPACE_K},       {"cmy", CUPS_CSPACE_CMY},
        {"cmyk", CUPS_CSPACE_CMYK}, {"sw", CUPS_CSPACE_SW},   {"srgb", CUPS_CSPACE_SRGB},
    };
    auto found = kNames.find(text);
    if (found != kNames.end()) {
        *space = found->second;
        return true;
    }
    unsigned number = 0;
    if (!ParseUnsigned(text, &number)) {
        return false;
    }
    *space = number;
    return true;
}

}  // namespace

// Copies the bits instead of reading the enum, because the field may hold a number outside its
// enumerators. It is the reading side of StoreEnum.
unsigned ColorSpaceNumber(const cups_page_header2_t& header)
{
    unsigned number = 0;
    memcpy(&number, &header.cupsColorSpace, sizeof number);
    return number;
}

// An empty string means that the pair has no type, which Parse turns into an error. RGB at 8 bits,
// for instance, has none, whereas sRGB at 8 bits gives "srgb_8".
std::string PwgRasterType(unsigned space, unsigned bitsPerColor)
{
    static const std::map<std::pair<unsigned, unsigned>, std::string> kTypes = {
        {{CUPS_CSPACE_SW, 8}, "sgray_8"},    {{CUPS_CSPACE_SW, 16}, "sgray_16"},  {{CUPS_CSPACE_SRGB, 8}, "srgb_8"},
        {{CUPS_CSPACE_SRGB, 16}, "srgb_16"}, {{CUPS_CSPACE_K, 1}, "black_1"},     {{CUPS_CSPACE_K, 8}, "black_8"},
        {{CUPS_CSPACE_CMYK, 8}, "cmyk_8"},   {{CUPS_CSPACE_CMYK, 16}, "cmyk_16"},
    };
    auto found = kTypes.find({space, bitsPerColor});
    return found != kTypes.end() ? found->second : std::string();
}

// Returns 0 for a colour space it doesn't know; MakeHeader then assumes three channels.
unsigned ChannelsOf(unsigned space)
{
    switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_K:
    case CUPS_CSPACE_SW:
        return 1;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
        return 3;
    case CUPS_CSPACE_CMYK:
        return 4;
    default:
        return 0;
    }
}

// Stores any 32-bit value into an enumerated header field, also one outside
// its enumerators, without forming an enum value out of range.
template <typename Enum>
void StoreEnum(Enum* field, unsigned value)
{
    // The copy below moves the size of an unsigned, so a narrower field would be overrun and a
    // wider one only partly written.
    static_assert(sizeof(Enum) == sizeof(unsigned), "enumerated header fields are 32 bits wide");
    memcpy(field, &value, sizeof value);
}

// Sets one field by name and touches nothing else: a new cupsWidth does not change
// cupsBytesPerLine. It returns false and leaves the header alone if the name is unknown or the
// number of values differs from the field's count, so the setters can index v without checking.
bool SetHeaderField(cups_page_header2_t* h, const std::string& field, const std::vector<unsigned>& v)
{
    using Setter = std::function<void(cups_page_header2_t*, const std::vector<unsigned>&)>;
    struct Field {
        size_t count;
        Setter set;
    };
    // Built once, on the first call. The count in an entry must cover the highest index its setter
    // reads.
    static const std::map<std::string, Field> kFields = {
        {"Duplex", {1, [](auto* x, auto& v) { StoreEnum(&x->Duplex, v[0]); }}},
        {"HWResolution",
         {2,
          [](auto* x, auto& v) {
              x->HWResolution[0] = v[0];
              x->HWResolution[1] = v[1];
          }}},
        {"ImagingBoundingBox",
         {4,
          [](auto* x, auto& v) {
              for (int i = 0; i < 4; ++i)
                  x->ImagingBoundingBox[i] = v[i];
          }}},
        {"Margins",
         {2,
          [](auto* x, auto& v) {
              x->Margins[0] = v[0];
              x->Margins[1] = v[1];
          }}},
        {"ManualFeed", {1, [](auto* x, auto& v) { StoreEnum(&x->ManualFeed, v[0]); }}},
        {"MediaPosition", {1, [](auto* x, auto& v) { x->MediaPosition = v[0]; }}},
        {"NumCopies", {1, [](auto* x, auto& v) { x->NumCopies = v[0]; }}},
        {"Orientation", {1, [](auto* x, auto& v) { StoreEnum(&x->Orientation, v[0]); }}},
        {"PageSize",
         {2,
          [](auto* x, auto& v) {
              x->PageSize[0] = v[0];
              x->PageSize[1] = v[1];
          }}},
        {"cupsWidth", {1, [](auto* x, auto& v) { x->cupsWidth = v[0]; }}},
        {"cupsHeight", {1, [](auto* x, auto& v) { x->cupsHeight = v[0]; }}},
        {"cupsMediaType", {1, [](auto* x, auto& v) { x->cupsMediaType = v[0]; }}},
        {"cupsBitsPerColor", {1, [](auto* x, auto& v) { x->cupsBitsPerColor = v[0]; }}},
        {"cupsBitsPerPixel", {1, [](auto* x, auto& v) { x->cupsBitsPerPixel = v[0]; }}},
        {"cupsBytesPerLine", {1, [](auto* x, auto& v) { x->cupsBytesPerLine = v[0]; }}},
        {"cupsColorOrder", {1, [](auto* x, auto& v) { StoreEnum(&x->cupsColorOrder, v[0]); }}},
        {"cupsColorSpace", {1, [](auto* x, auto& v) { StoreEnum(&x->cupsColorSpace, v[0]); }}},
        {"cupsCompression", {1, [](auto* x, auto& v) { x->cupsCompression = v[0]; }}},
    };
    auto found = kFields.find(field);
    if (found == kFields.end() || found->second.count != v.size()) {
        return false;
    }
    found->second.set(h, v);
    return true;
}

const char* RasterOptions::Usage()
{
    return "Usage: rasterwriter [options] OUTPUT   (OUTPUT \"-\" is standard output)\n"
           "  --pages N               number of pages (default 1)\n"
           "  --image FILE            page content from a PNG, JPEG or BMP file, scaled to the page\n"
           "  --pattern P[,P...]      built-in pattern per page, cycling: bars (default), gradient,\n"
           "                          checker, white, black, or a colour RRGGBB\n"
           "  --landscape             swap width and height\n"
           "  --resolution X[xY]      HWResolution in dpi (default 300x300)\n"
           "  --size WxH              page size in pixels (default: a CR80 card at the resolution)\n"
           "  --colorspace CS         rgb (default), srgb, w, sw, k, cmy, cmyk or a number\n"
           "  --bits N                bits per colour: 1, 2, 4, 8 (default) or 16\n"
           "  --duplex                Duplex = 1 in every header\n"
           "  --compressed            write compressed (version 2) raster\n"
           "  --pwg MEDIA             write PWG raster of a PWG media size (na_letter_8.5x11in,\n"
           "                          iso_a4_210x297mm, na_index-4x6_4x6in, ...) with its page\n"
           "                          header made by libcups; --colorspace sw, srgb, k or cmyk\n"
           "                          and --bits set its type (sgray_8, srgb_8, black_1, ...)\n"
           "  --last-page-rows N      write only N rows of pixel data for the last page\n"
           "  --set FIELD=V[,V...]    set a header field after all else: Duplex, HWResolution,\n"
           "                          ImagingBoundingBox, Margins, ManualFeed, MediaPosition,\n"
           "                          NumCopies, Orientation, PageSize, cupsWidth, cupsHeight,\n"
           "                          cupsMediaType, cupsBitsPerColor, cupsBitsPerPixel,\n"
           "                          cupsBytesPerLine, cupsColorOrder, cupsColorSpace, cupsCompression\n";
}

bool RasterOptions::Parse(int argc, char** argv, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            // These three take no value. Any other option, even an unknown one, claims the next
            // word, so a new switch has to be named here as well as in ParseOne.
            bool takesValue = arg != "--landscape" && arg != "--duplex" && arg != "--compressed";
            const char* value = nullptr;
            if (takesValue) {
                if (i + 1 >= argc) {
                    *error = "missing value for " + arg;
                    return false;
                }
                value = argv[++i];
            }
            // value is null for the three switches, so their branches in ParseOne must not read
            // it.
            if (!ParseOne(arg, value, error)) {
                return false;
            }
        } else if (output.empty()) {
            output = arg;
        } else {
            *error = "more than one output given";
            return false;
        }
    }
    if (output.empty()) {
        *error = "no output given";
        return false;
    }
    // Tested after the loop because --colorspace and --bits may come after --pwg on the command
    // line.
    if (!pwgMedia.empty() && PwgRasterType(colorSpace, bitsPerColor).empty()) {
        *error = "PWG raster has no type for this colour space and bit depth";
        return false;
    }
    return true;
}

// Stores straight into the members, so a failed parse leaves the earlier settings in place and the
// object should not be used. Repeating an option replaces its value, except for --set, whose
// settings accumulate in order.
bool RasterOptions::ParseOne(const std::string& option, const char* value, std::string* error)
{
    std::vector<unsigned> numbers;
    if (option == "--landscape") {
        landscape = true;
    } else if (option == "--duplex") {
        duplex = true;
    } else if (option == "--compressed") {
        compressed = true;
    } else if (option == "--pages") {
        unsigned n = 0;
        if (!ParseUnsigned(value, &n)) {
            *error = "bad page count";
            return false;
        }
        pages = static_cast<int>(n);
    } else if (option == "--pwg") {
        // Looked up here so that an unknown media name is reported while parsing; MakePwgHeader
        // passes on the same lookup without testing it.
        if (pwgMediaForPWG(value) == nullptr) {
            *error = std::string("unknown PWG media ") + value;
            return false;
        }
        pwgMedia = value;
    } else if (option == "--image") {
        imagePath = value;
    } else if (option == "--pattern") {
        patterns = SplitCommas(value);
    } else if (option == "--resolution") {
        if (!ParseList(value, &numbers) || numbers.empty() || numbers.size() > 2) {
            *error = "bad resolution";
            return false;
        }
        resolution[0] = numbers[0];
        // A single number serves both directions: "600" means 600x600.
        resolution[1] = numbers.size() == 2 ? numbers[1] : numbers[0];
    } else if (option == "--size") {
        if (!ParseList(value, &numbers) || numbers.size() != 2) {
            *error = "bad size";
            return false;
        }
        width = numbers[0];
        height = numbers[1];
    } else if (option == "--colorspace") {
        if (!ParseColorSpace(value, &colorSpace)) {
            *error = "bad colour space";
            return false;
        }
    } else if (option == "--bits") {
        if (!ParseUnsigned(value, &bitsPerColor) ||
            (bitsPerColor != 1 && bitsPerColor != 2 && bitsPerColor != 4 && bitsPerColor != 8 && bitsPerColor != 16)) {
            *error = "bits per colour must be 1, 2, 4, 8 or 16";
            return false;
        }
    } else if (option == "--last-page-rows") {
        unsigned rows = 0;
        if (!ParseUnsigned(value, &rows)) {
            *error = "bad row count";
            return false;
        }
        lastPageRows = rows;
    } else if (option == "--set") {
        // "NumCopies=2" splits at the first equals sign into the field name and the list {2}.
        const char* equals = strchr(value, '=');
        // The setting is tried on a scratch header first. A wrong name or count thus fails now,
        // and the header functions can ignore the result of SetHeaderField.
        cups_page_header2_t probe{};
        FieldValue field;
        if (equals != nullptr) {
            field.field.assign(value, equals);
        }
        if (equals == nullptr || !ParseList(equals + 1, &field.values) ||
            !SetHeaderField(&probe, field.field, field.values)) {
            *error = std::string("bad header field setting: ") + value;
            return false;
        }
        overrides.push_back(field);
    } else {
        *error = "unknown option " + option;
        return false;
    }
    return true;
}

// The page size comes from the media and the sides are fixed, so --size, --landscape and --duplex
// have no effect on this header.
cups_page_header2_t RasterOptions::MakePwgHeader() const
{
    cups_page_header2_t h{};
    cupsRasterInitPWGHeader(&h, pwgMediaForPWG(pwgMedia.c_str()), PwgRasterType(colorSpace, bitsPerColor).c_str(),
                            static_cast<int>(resolution[0]), static_cast<int>(resolution[1]), "one-sided", nullptr);
    // The libcups call takes no page count, so it is filled in afterwards; the call initialises
    // the header and has to come before this and the overrides.
    h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
    for (const FieldValue& field : overrides) {
        SetHeaderField(&h, field.field, field.values);
    }
    return h;
}

// Derives the dependent fields in order: pixel size, orientation, points, then line length. A zero
// width or height means the card's size at the chosen resolution.
cups_page_header2_t RasterOptions::MakeHeader() const
{
    if (!pwgMedia.empty()) {
        return MakePwgHeader();
    }
    cups_page_header2_t h{};
    unsigned across = resolution[0];
    unsigned along = resolution[1];
    // Multiplying first keeps the precision: 656 x 150 / 300 = 328, whereas 150 / 300 in whole
    // numbers would give 0.
    unsigned w = width != 0 ? width : kCardWidth300 * across / 300;
    unsigned ht = height != 0 ? height : kCardHeight300 * along / 300;
    if (landscape) {
        // Swaps after the defaults are filled in, so given and default sizes both turn: 656 x 1016
        // becomes 1016 x 656. The resolution is not swapped.
        std::swap(w, ht);
    }
    unsigned channels = ChannelsOf(colorSpace) != 0 ? ChannelsOf(colorSpace) : 3;
    strcpy(h.MediaClass, "PwgRaster");
    h.Duplex = duplex ? CUPS_TRUE : CUPS_FALSE;
    h.HWResolution[0] = resolution[0];
    h.HWResolution[1] = resolution[1];
    // Pixels to points, cut to whole numbers: 656 x 72 / 300 = 157. A resolution of zero gives 0
    // instead of a division by zero.
    h.PageSize[0] = across != 0 ? w * 72 / across : 0;
    h.PageSize[1] = along != 0 ? ht * 72 / along : 0;
    // The first two corner values stay zero from the initialisation, so the box covers the whole
    // page.
    h.ImagingBoundingBox[2] = h.PageSize[0];
    h.ImagingBoundingBox[3] = h.PageSize[1];
    h.NumCopies = 1;
    h.cupsWidth = w;
    h.cupsHeight = ht;
    h.cupsBitsPerColor = bitsPerColor;
    h.cupsBitsPerPixel = bitsPerColor * channels;
    // Rounds up to whole bytes: 656 pixels of 24 bits take 1968 bytes, and 657 pixels of one bit
    // take 83, not 82.
    h.cupsBytesPerLine = (w * h.cupsBitsPerPixel + 7) / 8;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    // The number may lie outside the enumerators, so it is stored by its bits.
    StoreEnum(&h.cupsColorSpace, colorSpace);
    h.cupsNumColors = channels;
    // Copied from the whole points above, so the fraction is already gone: 157.0, not 157.44.
    h.cupsPageSize[0] = static_cast<float>(h.PageSize[0]);
    h.cupsPageSize[1] = static_cast<float>(h.PageSize[1]);
    // Last, so that a setting survives the calculations above. Nothing is derived again
    // afterwards, which lets a header contradict itself when only one of several related fields is
    // set.
    for (const FieldValue& field : overrides) {
        SetHeaderField(&h, field.field, field.values);
    }
    return h;
}
