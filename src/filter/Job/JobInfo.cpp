/*
 * Turns the marked choices of a PPD into the settings of one print job and derives page sizes,
 * sides and file paths from them. Initialize reads the options in groups, each value passing
 * through a range check that falls back to a default. It also forgets the page header, so
 * SetHeader has to come after it and supplies the page size and resolution of the raster. The size
 * methods then combine the model's row with either the header's resolution (input sizes) or the
 * resolutions chosen by Initialize (output sizes).
 */
#include "Job/JobInfo.h"

#include "Job/ModelTraits.h"
#include "Log/Logger.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The resolution of a PPD model number without a row (such a job prints as a Velto).
constexpr int kFixedDpiWithoutRow = 300;

// Whether the option's marked choice is this choice keyword.
bool IsMarked(ppd_file_s* ppd, const char* keyword, const char* choice)
{
    const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, keyword);
    return marked != nullptr && std::strcmp(marked->choice, choice) == 0;
}

// The cast turns a negative number into a huge unsigned one, so a single comparison rejects both
// ends: -1 becomes 4294967295 with a 32-bit int.
bool InRange(int number, unsigned maxValue)
{
    return static_cast<unsigned>(number) <= maxValue;
}

}  // namespace

JobInfo::JobInfo() = default;

// Takes the marked choice, or the option's default choice when none is marked, and reads the
// number from the choice's code text, not from its position in the list. The result is -1 when the
// option or its default choice does not exist, which InRange refuses, so ReadRanged then uses its
// default. Code text that does not start with a number counts as 0.
int JobInfo::GetOptionChoiceIndex(const char* keyword, ppd_file_s* ppd)
{
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
    if (choice == nullptr) {
        ppd_option_t* option = ppdFindOption(ppd, keyword);
        if (option == nullptr) {
            return -1;
        }
        choice = ppdFindChoice(option, option->defchoice);
        if (choice == nullptr) {
            return -1;
        }
    }
    if (choice->code == nullptr) {
        return 0;
    }
    // A number beyond int is kept beyond every option's range instead of wrapping into it.
    long number = strtol(choice->code, nullptr, 10);
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

// The range is checked on the number as read, before the offset is taken off, while defaultValue
// is returned unshifted and must already be on the final scale. With maxValue 200 and offset 100,
// a choice of 130 gives 30 and a choice of 201 gives defaultValue. rawIndex receives the unchecked
// number, which the callers log.
int JobInfo::ReadRanged(ppd_file_s* ppd, const char* keyword, unsigned maxValue, int defaultValue, int offset,
                        int* rawIndex)
{
    int index = GetOptionChoiceIndex(keyword, ppd);
    *rawIndex = index;
    return InRange(index, maxValue) ? index - offset : defaultValue;
}

// ppd must not be null, since its model number is read directly. A job id that does not start with
// a number becomes 0.
void JobInfo::Initialize(ppd_file_s* ppd, const char* jobId)
{
    LOGD("jobinfo Initialize in, ppd: %p, jobId: %s", static_cast<void*>(ppd), jobId);
    this->jobId = static_cast<int>(strtol(jobId, nullptr, 10));
    // Until SetHeader is given a header, StdInputWidth and StdInputHeight return 0.
    page.hasHeader = false;
    LOGD("Job id is:%d", this->jobId);

    InitializeGeneral(ppd);
    InitializeRewritable(ppd);
    InitializeBrimoAreas(ppd);
    InitializeAdjustments(ppd);

    kValidMask[FRONT] = "kValid.bmp";
    kValidMask[BACK] = "kValidR.bmp";
}

// Sides, rotation, model and resolutions, ribbon, colour management, replies, black only.
void JobInfo::InitializeGeneral(ppd_file_s* ppd)
{
    int idx = 0;
    duplex = ReadRanged(ppd, "DualSidePrinting", 1, 0, 0, &idx);
    // The standard two-sided option (what `sides` and print dialogs set) asks for it too.
    if (IsMarked(ppd, "Duplex", "DuplexNoTumble") || IsMarked(ppd, "Duplex", "DuplexTumble")) {
        // Either option is enough to turn two-sided printing on; a one-sided Duplex choice does
        // not cancel DualSidePrinting. The log below can therefore show idx 0 with duplex 1.
        duplex = 1;
    }
    LOGD("DualSidePrinting idx:%d, duplex:%d", idx, duplex);
    // NeedRotate interprets the value: 1 turns the front, 2 the back, 3 both, and 0 neither.
    rotate = ReadRanged(ppd, "Rotation", 3, 0, 0, &idx);
    LOGD("Rotation idx:%d, rotate:%d", idx, rotate);

    int modelNumber = ppd->model_number;
    printer = FindModelTraits(modelNumber) != nullptr ? static_cast<printer_e>(modelNumber) : PRINTER_VELTO;
    LOGD("Printer idx:%d, printer:%d", modelNumber, printer);

    // Gets the PPD's own number, not printer: a number without a row has already become
    // PRINTER_VELTO there, and passing that on would lose the fixed resolution meant for such a
    // number.
    InitializeResolutions(ppd, modelNumber);

    rbnType = static_cast<rbn_type_e>(ReadRanged(ppd, "Rbn", RBN_MAX, RBN_YMCKO, 0, &idx));
    LOGD("rbnType idx:%d, rbnType:%d", idx, rbnType);
    split = false;
    LOGD("split :%d,", split);
    cardType = CARD_TYPE_0;
    LOGD("cardType :%d", cardType);
    // Colour management stays on when the option is missing or out of range, whereas Bidi and
    // MonoPrint default to off.
    cms = ReadRanged(ppd, "CMS", 1, 1, 0, &idx) == 1;
    LOGD("CMS idx:%d, cms:%d", idx, cms);
    bidi = ReadRanged(ppd, "Bidi", 1, 0, 0, &idx) == 1;
    LOGD("Bidirection idx:%d, bidi:%d", idx, bidi);
    // The black-only colour model is where print-color-mode=monochrome leads.
    MonoPrint = ReadRanged(ppd, "MonoPrint", 1, 0, 0, &idx) == 1 || IsMarked(ppd, "ColorModel", "Gray");
    LOGD("Monochrome Print idx:%d, MonoPrint:%d", idx, MonoPrint);
}

// The rewritable card: type, feed, temperatures, speed, halftone, erase patterns, print areas.
void JobInfo::InitializeRewritable(ppd_file_s* ppd)
{
    int idx = 0;
    rwCardType = static_cast<rw_card_type_e>(ReadRanged(ppd, "CardType", 5, 0, 0, &idx));
    LOGD("Card Type idx:%d, rwCardType:%d", idx, rwCardType);
    rwCardInput = static_cast<rw_card_input_e>(ReadRanged(ppd, "CardInput", 2, 0, 0, &idx));
    LOGD("Card Input idx:%d, rwCardInput:%d", idx, rwCardInput);
    rwCardOutput = static_cast<rw_card_output_e>(ReadRanged(ppd, "CardOutput", 1, 0, 0, &idx));
    LOGD("Card Output idx:%d, rwCardOutput:%d", idx, rwCardOutput);
    // The temperatures and the speed run from 0 to 20 and fall back to 10, the middle of the
    // scale.
    rwPtrTemp = ReadRanged(ppd, "PrintTemp", 20, 10, 0, &idx);
    LOGD("Printing Temperature idx:%d, rwPtrTemp:%d", idx, rwPtrTemp);
    rwSpeed = ReadRanged(ppd, "Speed", 20, 10, 0, &idx);
    LOGD("Speed idx:%d, rwSpeed:%d", idx, rwSpeed);
    rwEraseTemp = ReadRanged(ppd, "ErasingTemp", 20, 10, 0, &idx);
    LOGD("Erasing Temperature idx:%d, rwEraseTemp:%d", idx, rwEraseTemp);
    rwHalftone = ReadRanged(ppd, "Halftone", 2, 0, 0, &idx);
    LOGD("RW halftone idx:%d, rwHalftone:%d", idx, rwHalftone);
    rwErasing[FRONT] = static_cast<rw_erasing_e>(ReadRanged(ppd, "Erase", 5, 0, 0, &idx));
    LOGD("RW erasing front idx:%d, rwErasing:%d", idx, rwErasing[FRONT]);
    // The back accepts one value more than the front, 6; on the front a 6 falls back to 0.
    rwErasing[BACK] = static_cast<rw_erasing_e>(ReadRanged(ppd, "EraseBack", 6, 0, 0, &idx));
    LOGD("RW erasing back idx:%d, rwErasingR:%d", idx, rwErasing[BACK]);
    rwBrimoPrintArea = ReadRanged(ppd, "PrintArea", 2, 0, 0, &idx);
    LOGD("RWBrimo PrintArea idx:%d, rwBrimoPrintArea:%d", idx, rwBrimoPrintArea);
    rwBrimoPrintAreaB = ReadRanged(ppd, "PrintAreaB", 2, 0, 0, &idx);
    LOGD("RWBrimo PrintArea Back idx:%d, rwBrimoPrintAreaB:%d", idx, rwBrimoPrintAreaB);
}

// The margins and offsets of the rewritable area, per side.
void JobInfo::InitializeBrimoAreas(ppd_file_s* ppd)
{
    int idx = 0;
    rwBrimoMarginOfNonErasable[FRONT] = ReadRanged(ppd, "MarginOfNonErasable", 30, 2, 0, &idx);
    LOGD("MarginOfNonErasable front idx:%d, rwBrimoMarginOfNonErasable:%d", idx, rwBrimoMarginOfNonErasable[FRONT]);
    rwBrimoMarginOfNonErasable[BACK] = ReadRanged(ppd, "MarginOfNonErasableB", 30, 2, 0, &idx);
    LOGD("MarginOfNonErasable back idx:%d, rwBrimoMarginOfNonErasable:%d", idx, rwBrimoMarginOfNonErasable[BACK]);
    rwBrimoMarginOfErasable[FRONT] = ReadRanged(ppd, "MarginOfErasable", 30, 2, 0, &idx);
    LOGD("MarginOfErasable front idx:%d, rwBrimoMarginOfErasable:%d", idx, rwBrimoMarginOfErasable[FRONT]);
    rwBrimoMarginOfErasable[BACK] = ReadRanged(ppd, "MarginOfErasableB", 30, 2, 0, &idx);
    LOGD("MarginOfErasable back idx:%d, rwBrimoMarginOfErasable:%d", idx, rwBrimoMarginOfErasable[BACK]);
    // The choices 0 to 60 stand for offsets of -30 to 30, so 45 becomes 15. The default 0 means no
    // shift and corresponds to choice 30.
    rwBrimoHorOffsetOfErasable[FRONT] = ReadRanged(ppd, "HorOffsetOfErasable", 60, 0, 30, &idx);
    LOGD("HorOffsetOfErasable front idx:%d, rwBrimoHorOffsetOfErasable:%d", idx, rwBrimoHorOffsetOfErasable[FRONT]);
    rwBrimoHorOffsetOfErasable[BACK] = ReadRanged(ppd, "HorOffsetOfErasableB", 60, 0, 30, &idx);
    LOGD("HorOffsetOfErasable back idx:%d, rwBrimoHorOffsetOfErasable:%d", idx, rwBrimoHorOffsetOfErasable[BACK]);
    rwBrimoVerOffsetOfErasable[FRONT] = ReadRanged(ppd, "VerOffsetOfErasable", 60, 0, 30, &idx);
    LOGD("VerOffsetOfErasable front idx:%d, rwBrimoVerOffsetOfErasable:%d", idx, rwBrimoVerOffsetOfErasable[FRONT]);
    rwBrimoVerOffsetOfErasable[BACK] = ReadRanged(ppd, "VerOffsetOfErasableB", 60, 0, 30, &idx);
    LOGD("VerOffsetOfErasable back idx:%d, rwBrimoVerOffsetOfErasable:%d", idx, rwBrimoVerOffsetOfErasable[BACK]);
}

// Brightness, contrast and saturation, per side.
void JobInfo::InitializeAdjustments(ppd_file_s* ppd)
{
    int idx = 0;
    // The choices 0 to 200 become -100 to 100 for all six adjustments; choice 100, like a missing
    // option, gives 0.
    m_brightness[FRONT] = ReadRanged(ppd, "BrightnessF", 200, 0, 100, &idx);
    LOGD("Front Brightness idx:%d, m_brightness:%d", idx, m_brightness[FRONT]);
    m_contrast[FRONT] = ReadRanged(ppd, "ContrastF", 200, 0, 100, &idx);
    LOGD("Front Contrast idx:%d, m_contrast:%d", idx, m_contrast[FRONT]);
    m_saturate[FRONT] = ReadRanged(ppd, "SaturateF", 200, 0, 100, &idx);
    LOGD("Front Saturate idx:%d, m_saturate:%d", idx, m_saturate[FRONT]);
    m_brightness[BACK] = ReadRanged(ppd, "BrightnessB", 200, 0, 100, &idx);
    LOGD("Back Brightness idx:%d, m_brightness:%d", idx, m_brightness[BACK]);
    m_contrast[BACK] = ReadRanged(ppd, "ContrastB", 200, 0, 100, &idx);
    LOGD("Back Contrast idx:%d, m_contrast:%d", idx, m_contrast[BACK]);
    m_saturate[BACK] = ReadRanged(ppd, "SaturateB", 200, 0, 100, &idx);
    LOGD("Back Saturate idx:%d, m_saturate:%d", idx, m_saturate[BACK]);
}

// The options are read only for models whose row says so; a number without a
// row prints at the fixed 300 dpi, like the rows that read no option.
void JobInfo::InitializeResolutions(ppd_file_s* ppd, int modelNumber)
{
    // For models with a fixed resolution the indexes keep the model number, so that is what the
    // log lines below show as idx.
    int colorIdx = modelNumber;
    int monoIdx = modelNumber;
    const ModelTraits* row = FindModelTraits(modelNumber);
    if (row != nullptr && row->resolutionRule == RESOLUTION_FROM_OPTIONS) {
        colorIdx = GetOptionChoiceIndex("ResolutionColor", ppd);
        monoIdx = GetOptionChoiceIndex("ResolutionMono", ppd);
        SetResolutionsFromOptions(colorIdx, monoIdx);
    } else {
        SetFixedResolutions(row != nullptr ? row->fixedDpi : kFixedDpiWithoutRow);
    }
    LOGD("dpiModeColor :%d, dpiModeMono: %d", dpiModeColor, dpiModeMono);
    LOGD("ResolutionColor idx:%d, HWResColor[0]:%d, HWResColor[1]:%d", colorIdx, HWResColor[0], HWResColor[1]);
    LOGD("ResolutionMono idx:%d, HWResMono[0]:%d, HWResMono[1]:%d", monoIdx, HWResMono[0], HWResMono[1]);
}

// A null header only clears the flag; the old size and resolution stay in page, so hasHeader has
// to be tested before they are used.
void JobInfo::SetHeader(const cups_page_header2_s* header)
{
    page.hasHeader = header != nullptr;
    if (header == nullptr) {
        return;
    }
    page.width = header->cupsWidth;
    page.height = header->cupsHeight;
    page.resolution[0] = header->HWResolution[0];
    page.resolution[1] = header->HWResolution[1];
}

// 300 dpi across the card; the options set the resolution along it.
void JobInfo::SetResolutionsFromOptions(int colorIdx, int monoIdx)
{
    HWResColor[0] = 300;
    HWResColor[1] = 300;
    // Choice 1 gives 300 and 2 gives 600; anything else, including -1 for a missing option, keeps
    // the 300 set above.
    if (colorIdx == 1 || colorIdx == 2) {
        HWResColor[1] = colorIdx * 300;
    }
    HWResMono[0] = 300;
    HWResMono[1] = 300;
    // Mono allows finer steps than colour: choices 1 to 4 give 300, 600, 900 and 1200.
    if (monoIdx >= 1 && monoIdx <= 4) {
        HWResMono[1] = monoIdx * 300;
    }
    dpiModeColor = HWResColor[1] == 600 ? DPI_300X600 : DPI_300X300;
    dpiModeMono = HWResMono[1] == 600 ? DPI_300X600 : HWResMono[1] == 1200 ? DPI_300X1200 : DPI_300X300;
}

void JobInfo::SetFixedResolutions(int dpi)
{
    HWResColor[0] = HWResColor[1] = HWResMono[0] = HWResMono[1] = dpi;
    dpiModeColor = dpiModeMono = dpi == 600 ? DPI_600X600 : DPI_300X300;
}

// The result indexes the per-side arrays. In a simplex job an even page is a front too, because
// each page gets its own card.
int JobInfo::Side() const
{
    if (IsOddPage()) {
        return FRONT;
    }
    return IsDuplex() ? BACK : FRONT;
}

// A simplex card is complete after every page, a duplex card only after its even page, the back.
bool JobInfo::IsCardEndPage() const
{
    return IsSimplex() || IsEvenPage();
}

// Relies on Side, so in a simplex job setting 1 turns every page and setting 2 turns none.
bool JobInfo::NeedRotate() const
{
    switch (rotate) {
    case 1:
        return Side() == FRONT;
    case 2:
        return Side() == BACK;
    case 3:
        return true;
    default:
        return false;
    }
}

const ModelTraits& JobInfo::Traits() const
{
    return TraitsOf(printer);
}

// The model's width and height are pixel counts at unit dpi; ScaledSide and PanelSide scale them
// to the resolution wanted.
JobInfo::SizeFactor JobInfo::ModelSizeFactor() const
{
    const ModelTraits& row = Traits();
    return {row.page.width, row.page.height, row.unitDpi};
}

// The header's resolution is any 32-bit value: it is divided unsigned, and a
// side beyond int is no standard size at all (0) rather than a wrapped one.
int JobInfo::ScaledSide(unsigned resolution, int unit, int side)
{
    // The division comes first and drops the remainder, so only whole multiples of unit scale:
    // with unit 300, 600 doubles the side, 450 leaves it as it is and 200 gives 0. unit must not
    // be 0.
    const long long scaled = static_cast<long long>(resolution / static_cast<unsigned>(unit)) * side;
    return scaled > INT_MAX ? 0 : static_cast<int>(scaled);
}

int JobInfo::StdInputWidth() const
{
    if (!page.hasHeader) {
        return 0;
    }
    bool portrait = page.IsPortrait();
    SizeFactor f = ModelSizeFactor();
    // On a landscape page the card's width lies along the page's vertical axis, so the vertical
    // resolution applies; StdInputHeight swaps the two the other way round.
    return ScaledSide(portrait ? page.resolution[0] : page.resolution[1], f.unit, f.width);
}

int JobInfo::StdInputHeight() const
{
    if (!page.hasHeader) {
        return 0;
    }
    bool portrait = page.IsPortrait();
    SizeFactor f = ModelSizeFactor();
    return ScaledSide(portrait ? page.resolution[1] : page.resolution[0], f.unit, f.height);
}

int JobInfo::OutputColorWidth() const
{
    return PanelSide(HWResColor[0], ModelSizeFactor().width);
}

int JobInfo::OutputColorHeight() const
{
    return PanelSide(HWResColor[1], ModelSizeFactor().height);
}

// Colour and mono panels can differ in size, because their resolutions are chosen separately: with
// mono at 600 and colour at 300 along the card, a unit of 300 makes the mono panel twice as high.
int JobInfo::OutputMonoWidth() const
{
    return PanelSide(HWResMono[0], ModelSizeFactor().width);
}

int JobInfo::OutputMonoHeight() const
{
    return PanelSide(HWResMono[1], ModelSizeFactor().height);
}

int JobInfo::PanelSide(int resolution, int side) const
{
    return (resolution / ModelSizeFactor().unit) * side;
}

// Looks the row up itself in order to return an empty string when printer has none. Nothing is put
// between the parts here or in KValidMaskPath, so the separators must come from the root and
// dataFolder.
std::string JobInfo::ConfigFolder() const
{
    const ModelTraits* row = FindModelTraits(printer);
    return row != nullptr ? std::string(CORVALE_DATA_ROOT) + row->dataFolder : std::string();
}

// Without a model row this is the bare file name. Simplex jobs use the front mask for every page,
// as Side never returns BACK for them.
std::string JobInfo::KValidMaskPath() const
{
    return ConfigFolder() + kValidMask[Side()];
}
