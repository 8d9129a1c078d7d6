#pragma once
// A sample card for a model as PWG raster (8-bit, at the model's card size
// and resolution): colour bars, smooth gradients and fine black strokes, so
// that every panel of the ribbon carries content. The web interface's test
// page and the "sample-card" sub-command print it: in sRGB, or in grey
// (sgray_8) for a model without colour printing.

#include <pappl/pappl.h>

#include <string>

struct ModelDriver;

class SampleCard {
public:
    enum class Tone {
        Colour,     // the picture in sRGB
        GreyAsRgb,  // its grey tones in sRGB, as a grey page reaches the pipeline
        Grey,       // its grey tones in sgray_8
    };
    // Writes `pages` pages (sides "one-sided" or "two-sided-long-edge"), each a
    // little different; false when the file could not be written.
    static bool Write(const std::string& path, const ModelDriver& driver, int pages, const char* sides, Tone tone);
    // The tone a model's sample card is printed in.
    static Tone ToneFor(const ModelDriver& driver);
    // PAPPL's test page: the sample card of the printer's model, written into
    // the temporary folder; its path, or null.
    static const char* TestPage(pappl_printer_t* printer, char* buffer, size_t size);
    // The picture's colour at (x, y) of a width x height page.
    static void Pixel(unsigned x, unsigned y, unsigned width, unsigned height, int page, unsigned char* rgb);
    // The grey of a colour (ITU-R BT.601 weights).
    static unsigned char Grey(const unsigned char* rgb);
};
