#pragma once
// The settings of one print job: the PPD options as marked for the job, the
// model, resolutions and sizes, and the current page. A plain copyable value:
// the per-page part (JobPage) is copied in by value at every page start, so
// each copy answers for the page it was made for.

#include <cups/ppd.h>
#include <cups/raster.h>

#include <string>

// The setting enumerations have int as their fixed underlying type: each value
// comes from a number (a PPD code, a command byte), and every int is then a
// valid value of the type, so a number without an enumerator is handled by the
// code that maps it instead of being undefined.

// Each model's value is its PPD model number (*cupsModelNumber).
enum printer_e : int {
    PRINTER_VELTO = 1,
    PRINTER_VELTORW = 2,
    PRINTER_PELLOR = 3,
    PRINTER_SARVO = 4,
    PRINTER_QUESSA = 5,
    PRINTER_NIMSA = 6,
    PRINTER_BRIMO = 7,
};

enum dpi_mode_e : int {
    DPI_600X600 = 0,
    DPI_300X300 = 1,
    DPI_300X600 = 2,
    DPI_300X1200 = 4,
};

// Ribbon code of the Rbn option, 0 to 23; the card printers build composers for these.
enum rbn_type_e : int {
    RBN_YMCK = 0,
    RBN_YMCK_HALF = 2,
    RBN_YMCKO = 4,
    RBN_K = 10,
    RBN_YMCKO_HALF = 13,
    RBN_MAX = 23,
};

enum rw_card_type_e : int {
    RW_CARD_MBLACK = 0,
    RW_CARD_MBLUE = 1,
    RW_CARD_RBLACK = 2,
    RW_CARD_CUSTOM1 = 3,
    RW_CARD_CUSTOM2 = 4,
    RW_CARD_CUSTOM3 = 5,
};

enum rw_card_input_e : int {
    RW_INPUT_0 = 0,
    RW_INPUT_1 = 1,
    RW_INPUT_2 = 2,
};

enum rw_card_output_e : int {
    RW_OUTPUT_0 = 0,
    RW_OUTPUT_1 = 1,
};

enum rw_erasing_e : int {
    RW_ERASING_BLACK = 0,
    RW_ERASING_WHITE = 1,
    RW_ERASING_ISO = 2,
    RW_ERASING_AFNOR = 3,
    RW_ERASING_MAGNETIC = 4,
    RW_ERASING_CUSTOM = 5,
    RW_ERASING_CUSTOM_BACK = 6,
};

enum side_e {
    FRONT = 0,
    BACK = 1,
};

enum card_type_e : int {
    CARD_TYPE_0 = 0,
};

// The page in hand: its number and the fields of its raster header that the
// settings answer from. The driver's header buffer is overwritten by the next
// header read and is never referred to.
struct JobPage {
    int number = 0;
    bool hasHeader = false;
    unsigned width = 0;               // cupsWidth
    unsigned height = 0;              // cupsHeight
    unsigned resolution[2] = {0, 0};  // HWResolution, across and along the page

    bool IsPortrait() const { return width <= height; }
};

struct ModelTraits;

class JobInfo {
public:
    JobInfo();

    // The number the PPD gives for the option's current choice (its code text), or -1.
    static int GetOptionChoiceIndex(const char* keyword, ppd_file_s* ppd);

    void Initialize(ppd_file_s* ppd, const char* jobId);
    void SetPage(int page) { this->page.number = page; }
    // Copies what the settings need of the page's header.
    void SetHeader(const cups_page_header2_s* header);
    bool HasPageHeader() const { return page.hasHeader; }

    int ID() const { return jobId; }
    int Rotate() const { return rotate; }
    printer_e Printer() const { return printer; }
    // The model's row in the model table.
    const ModelTraits& Traits() const;
    dpi_mode_e DpiModeColor() const { return dpiModeColor; }
    dpi_mode_e DpiModeMono() const { return dpiModeMono; }
    int ResColorX() const { return HWResColor[0]; }
    int ResColorY() const { return HWResColor[1]; }
    int ResMonoX() const { return HWResMono[0]; }
    int ResMonoY() const { return HWResMono[1]; }
    rbn_type_e Ribbon() const { return rbnType; }
    int CurrentPage() const { return page.number; }
    bool IsNeedSplit() const { return split; }
    card_type_e CardType() const { return cardType; }
    bool UsedCMS() const { return cms; }
    bool Bidirection() const { return bidi; }
    bool IsMonoPrint() const { return MonoPrint; }
    int Halftone() const { return rwHalftone; }
    rw_card_type_e RWCardType() const { return rwCardType; }
    rw_card_input_e RWCardInput() const { return rwCardInput; }
    rw_card_output_e RWCardOutput() const { return rwCardOutput; }
    int RWPrtTemp() const { return rwPtrTemp; }
    int RWSpeed() const { return rwSpeed; }
    int RWEraseTemp() const { return rwEraseTemp; }
    int RWBrimoPrintArea() const { return rwBrimoPrintArea; }
    int RWBrimoPrintAreaB() const { return rwBrimoPrintAreaB; }

    bool IsSimplex() const { return duplex == 0; }
    bool IsDuplex() const { return duplex != 0; }
    bool IsOddPage() const { return page.number % 2 != 0; }
    bool IsEvenPage() const { return page.number % 2 == 0; }
    int Side() const;
    bool IsCardEndPage() const;
    bool NeedRotate() const;
    bool IsFrontToBack() const { return false; }
    bool IsBackToFront() const { return false; }

    int BrightnessValue() const { return m_brightness[Side()]; }
    int ContrastValue() const { return m_contrast[Side()]; }
    int SaturateValue() const { return m_saturate[Side()]; }
    bool NeedSetBrightness() const { return BrightnessValue() != 0; }
    bool NeedSetContrast() const { return ContrastValue() != 0; }
    bool NeedSetSaturate() const { return SaturateValue() != 0; }
    rw_erasing_e RWErasing() const { return rwErasing[Side()]; }
    int RWBrimoMarginOfNonErasable() const { return rwBrimoMarginOfNonErasable[Side()]; }
    int RWBrimoMarginOfErasable() const { return rwBrimoMarginOfErasable[Side()]; }
    int RWBrimoHorOffsetOfErasable() const { return rwBrimoHorOffsetOfErasable[Side()]; }
    int RWBrimoVerOffsetOfErasable() const { return rwBrimoVerOffsetOfErasable[Side()]; }

    int StdInputWidth() const;
    int StdInputHeight() const;
    int OutputColorWidth() const;
    int OutputColorHeight() const;
    int OutputMonoWidth() const;
    int OutputMonoHeight() const;

    std::string ConfigFolder() const;
    std::string KValidMaskPath() const;

private:
    struct SizeFactor {
        int width;
        int height;
        int unit;
    };
    SizeFactor ModelSizeFactor() const;
    // Side of the standard page at a resolution: (resolution / unit) * side.
    static int ScaledSide(unsigned resolution, int unit, int side);
    // Side of a panel at a resolution: (resolution / unit) * side.
    int PanelSide(int resolution, int side) const;
    void InitializeGeneral(ppd_file_s* ppd);
    void InitializeRewritable(ppd_file_s* ppd);
    void InitializeBrimoAreas(ppd_file_s* ppd);
    void InitializeAdjustments(ppd_file_s* ppd);
    void InitializeResolutions(ppd_file_s* ppd, int modelNumber);
    void SetResolutionsFromOptions(int colorIdx, int monoIdx);
    void SetFixedResolutions(int dpi);
    // Reads an option; a number in [0, maxValue] (compared unsigned) replaces the default.
    static int ReadRanged(ppd_file_s* ppd, const char* keyword, unsigned maxValue, int defaultValue, int offset,
                          int* rawIndex);

    JobPage page;
    int jobId = 0;
    int duplex = 0;
    int rotate = 0;
    printer_e printer = PRINTER_VELTO;
    dpi_mode_e dpiModeColor = DPI_300X300;
    dpi_mode_e dpiModeMono = DPI_300X300;
    int HWResColor[2] = {300, 300};
    int HWResMono[2] = {300, 300};
    rbn_type_e rbnType = RBN_YMCKO;
    bool split = false;
    card_type_e cardType = CARD_TYPE_0;
    bool cms = true;
    bool bidi = false;
    bool MonoPrint = false;
    int rwHalftone = 0;
    std::string kValidMask[2];
    int m_contrast[2] = {0, 0};
    int m_brightness[2] = {0, 0};
    int m_saturate[2] = {0, 0};
    rw_card_type_e rwCardType = RW_CARD_MBLACK;
    rw_card_input_e rwCardInput = RW_INPUT_0;
    rw_card_output_e rwCardOutput = RW_OUTPUT_0;
    int rwPtrTemp = 10;
    int rwSpeed = 10;
    int rwEraseTemp = 10;
    rw_erasing_e rwErasing[2] = {RW_ERASING_BLACK, RW_ERASING_BLACK};
    int rwBrimoPrintArea = 0;
    int rwBrimoPrintAreaB = 0;
    int rwBrimoMarginOfNonErasable[2] = {2, 2};
    int rwBrimoMarginOfErasable[2] = {2, 2};
    int rwBrimoHorOffsetOfErasable[2] = {0, 0};
    int rwBrimoVerOffsetOfErasable[2] = {0, 0};
};
