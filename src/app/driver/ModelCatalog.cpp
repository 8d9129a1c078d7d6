#include "driver/ModelCatalog.h"

#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "driver/AppIcon.h"
#include "Job/ModelTraits.h"
#include "driver/VendorOption.h"

namespace {

const char* const kCardSource = "main";
const char* const kCardType = "cardstock";

// A lasting copy of a text: the driver data keeps pointers to its media and
// vendor attribute names for as long as the printer lives.
const char* Intern(const std::string& text)
{
    static std::mutex lock;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> hold(lock);
    return texts.insert(text).first->c_str();
}

int HundredthsOfMillimetre(int dots, int dpi)
{
    return (dots * 2540 + dpi - 1) / dpi;
}

// A model that prints in colour has a black-only colour model beside it.
bool HasGrayColorModel(ppd_file_t* ppd)
{
    return ppdFindChoice(ppdFindOption(ppd, "ColorModel"), "Gray") != nullptr;
}

bool HasDuplex(ppd_file_t* ppd)
{
    return ppdFindOption(ppd, "Duplex") != nullptr || ppdFindOption(ppd, "DualSidePrinting") != nullptr;
}

// The card is offered with margins and without (PAPPL lists both in
// media-col-database and media-col-ready when `borderless` is set beside
// margins). The variant with margins is the default: its printable area is
// the card, so a document laid out in it lands on the card whole, and CUPS's
// driverless queue names exactly this variant as its default page size (it
// calls every size without margins NAME.Borderless, but writes the default
// without that suffix). The variant without margins is the page that runs off
// the card's edges, for designs printed full bleed.
void DescribeMedia(const ModelDriver& driver, pappl_pr_driver_data_t* data)
{
    const char* name = Intern(ModelCatalog::CardMediaName(driver));
    data->num_media = 1;
    data->media[0] = name;
    data->num_source = 1;
    data->source[0] = kCardSource;
    data->num_type = 1;
    data->type[0] = kCardType;
    data->borderless = true;
    ModelCatalog::CardMargins(driver, &data->left_right, &data->bottom_top);

    pappl_media_col_t& media = data->media_default;
    memset(&media, 0, sizeof media);
    snprintf(media.size_name, sizeof media.size_name, "%s", name);
    ModelCatalog::CardSize(driver, &media.size_width, &media.size_length);
    media.left_margin = media.right_margin = data->left_right;
    media.bottom_margin = media.top_margin = data->bottom_top;
    snprintf(media.source, sizeof media.source, "%s", kCardSource);
    snprintf(media.type, sizeof media.type, "%s", kCardType);
    data->media_ready[0] = media;
}

// What every card job does, as clients are told it.
void DescribeJobHandling(ipp_t* attrs)
{
    // Colour management converts with the perceptual intent, the only one it has.
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr,
                 "perceptual");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported", nullptr,
                 "perceptual");
    // Overrides may name documents and pages, but no setting of a job can
    // differ between its pages: the card job takes one set of settings.
    // "document-number" is the older spelling of "document-numbers", which
    // CUPS's IPP Everywhere tests (cups-ipp-utils 2.4) still ask for.
    static const char* const kOverrideSelectors[] = {"document-numbers", "pages", "document-number"};
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "overrides-supported", 3, nullptr,
                  kOverrideSelectors);
    // Responses name no preferred values in place of unsupported ones.
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
}

}  // namespace

const std::vector<ModelDriver>& ModelCatalog::Drivers()
{
    static const std::vector<ModelDriver> drivers = [] {
        std::vector<ModelDriver> list;
        for (const ModelTraits* traits : AllModelTraits()) {
            ModelDriver driver;
            driver.traits = traits;
            driver.name = "corvale_" + PpdName(*traits);
            driver.description = std::string("Corvale ") + traits->name;
            driver.ppdFile = PpdName(*traits) + ".ppd";
            list.push_back(driver);
        }
        return list;
    }();
    return drivers;
}

const ModelDriver* ModelCatalog::Find(const std::string& driverName)
{
    for (const ModelDriver& driver : Drivers()) {
        if (driver.name == driverName) {
            return &driver;
        }
    }
    return nullptr;
}

std::string ModelCatalog::PpdFolder()
{
    const char* folder = getenv("CORVALE_PPD_DIR");
    return folder != nullptr && *folder != '\0' ? folder : CORVALE_PPD_DIR;
}

std::string ModelCatalog::PpdPath(const ModelDriver& driver)
{
    return PpdFolder() + "/" + driver.ppdFile;
}

void ModelCatalog::CardSize(const ModelDriver& driver, int* width, int* length)
{
    *width = HundredthsOfMillimetre(driver.traits->page.width, driver.traits->unitDpi);
    *length = HundredthsOfMillimetre(driver.traits->page.height, driver.traits->unitDpi);
}

void ModelCatalog::CardMargins(const ModelDriver& driver, int* leftRight, int* bottomTop)
{
    int width = 0;
    int length = 0;
    CardSize(driver, &width, &length);
    const CardFormat& card = driver.traits->card;
    const int cardWidth = static_cast<int>(card.widthMm * 100 + 0.5);
    const int cardLength = static_cast<int>(card.heightMm * 100 + 0.5);
    // Half the page's overhang on each side, rounded up, so that the area
    // within the margins never reaches past the card.
    *leftRight = (width - cardWidth + 1) / 2;
    *bottomTop = (length - cardLength + 1) / 2;
}

std::string ModelCatalog::CardMediaName(const ModelDriver& driver)
{
    int width = 0;
    int length = 0;
    CardSize(driver, &width, &length);
    char name[128];
    pwgFormatSizeName(name, sizeof name, "om", driver.traits->card.name, width, length, "mm");
    return name;
}

std::string ModelCatalog::CardLabel(const ModelDriver&)
{
    // Every model prints ID-1 cards; the page is a little larger than the
    // card so that printing runs off its edges.
    return "CR80 card, 86 \u00d7 54 mm";
}

const std::vector<VendorOption>& ModelCatalog::Options(const ModelDriver& driver)
{
    static std::mutex lock;
    static std::map<std::string, std::vector<VendorOption>> options;
    std::lock_guard<std::mutex> hold(lock);
    auto found = options.find(driver.name);
    if (found == options.end()) {
        std::vector<VendorOption> read;
        if (ppd_file_t* ppd = ppdOpenFile(PpdPath(driver).c_str())) {
            read = VendorOption::FromPpd(ppd);
            ppdClose(ppd);
        }
        found = options.emplace(driver.name, read).first;
    }
    return found->second;
}

int ModelCatalog::Resolution(const ModelDriver& driver)
{
    const ModelTraits& traits = *driver.traits;
    return traits.resolutionRule == RESOLUTION_FIXED ? traits.fixedDpi : traits.unitDpi;
}

bool ModelCatalog::PrintsColour(const ModelDriver& driver)
{
    ppd_file_t* ppd = ppdOpenFile(PpdPath(driver).c_str());
    const bool colour = ppd != nullptr && HasGrayColorModel(ppd);
    if (ppd != nullptr) {
        ppdClose(ppd);
    }
    return colour;
}

bool ModelCatalog::Describe(const ModelDriver& driver, pappl_pr_driver_data_t* data, ipp_t** attrs)
{
    ppd_file_t* ppd = ppdOpenFile(PpdPath(driver).c_str());
    if (ppd == nullptr) {
        return false;
    }
    snprintf(data->make_and_model, sizeof data->make_and_model, "%s", driver.description.c_str());
    data->ppm = 1;
    data->ppm_color = 1;
    data->kind = PAPPL_KIND_PHOTO;
    for (pappl_icon_t& icon : data->icons) {
        icon.data = AppIcon::kPng;
        icon.datalen = AppIcon::kPngSize;
    }
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->scaling_default = PAPPL_SCALING_FILL;

    if (HasGrayColorModel(ppd)) {
        data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_COLOR;
    } else {
        data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    }
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;

    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    if (HasDuplex(ppd)) {
        data->duplex = PAPPL_DUPLEX_NORMAL;
        data->sides_supported =
            PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    } else {
        data->duplex = PAPPL_DUPLEX_NONE;
        data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    }

    const int dpi = Resolution(driver);
    data->num_resolution = 1;
    data->x_resolution[0] = dpi;
    data->y_resolution[0] = dpi;
    data->x_default = dpi;
    data->y_default = dpi;

    DescribeMedia(driver, data);

    *attrs = ippNew();
    DescribeJobHandling(*attrs);
    data->num_vendor = 0;
    for (const VendorOption& option : VendorOption::FromPpd(ppd)) {
        if (data->num_vendor == PAPPL_MAX_VENDOR) {
            break;
        }
        data->vendor[data->num_vendor++] = Intern(option.Name());
        option.AddPrinterAttributes(*attrs);
    }
    ppdClose(ppd);
    return true;
}
