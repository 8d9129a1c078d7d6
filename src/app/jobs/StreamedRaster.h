#pragma once
// Raster jobs that PAPPL streams from its client, seen through the libcups
// calls PAPPL makes to read them. The application takes the place of these
// functions (the seam in pappl/ hands them here with libcups's own), so that
// PAPPL's calls (and the application's own) come here first and go on to
// libcups:
// - the page header as the client sent it is kept for the thread that read
//   it: PAPPL hands the driver its own header instead of the client's for a
//   page of fewer than 8 bits a pixel, and then passes the client's lines as
//   they are, which the driver would take for lines of another depth;
// - once a stream has ended, further reads of it end at once: PAPPL reads on
//   for the rest of a page cut off by its client, and each read of a finished
//   HTTP body waits a minute for a chunk that never comes.

#include <cups/raster.h>

class StreamedRaster {
public:
    // The header read last on this thread, once: true and `header` filled
    // when a header was read since the last call.
    static bool TakeHeader(cups_page_header2_t* header);

    // cupsRasterReadHeader2, cupsRasterReadPixels and cupsRasterClose, with
    // libcups's own.
    using HeaderRead = unsigned (*)(cups_raster_t*, cups_page_header2_t*);
    static unsigned ReadHeader(HeaderRead read, cups_raster_t* raster, cups_page_header2_t* header);
    using PixelsRead = unsigned (*)(cups_raster_t*, unsigned char*, unsigned);
    static unsigned ReadPixels(PixelsRead read, cups_raster_t* raster, unsigned char* pixels, unsigned length);
    using Closing = void (*)(cups_raster_t*);
    static void Close(Closing close, cups_raster_t* raster);
};
