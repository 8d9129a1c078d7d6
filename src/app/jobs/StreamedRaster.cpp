/*
 * Wraps three libcups raster calls with memory kept per thread: ReadPixels marks a stream that
 * gave no data, later reads of that stream return 0 without calling libcups, and Close lifts the
 * mark.
 */
#include "jobs/StreamedRaster.h"

namespace {

thread_local bool t_haveHeader = false;
thread_local cups_page_header2_t t_header;
// The stream whose data ran out on this thread (each stream is read by one thread).
thread_local cups_raster_t* t_endedRaster = nullptr;

}  // namespace

unsigned StreamedRaster::ReadHeader(HeaderRead read, cups_raster_t* raster, cups_page_header2_t* header)
{
    if (raster == t_endedRaster) {
        return 0;
    }
    const unsigned got = read(raster, header);
    if (got != 0) {
        t_header = *header;
        t_haveHeader = true;
    }
    return got;
}

unsigned StreamedRaster::ReadPixels(PixelsRead read, cups_raster_t* raster, unsigned char* pixels, unsigned length)
{
    if (raster == t_endedRaster) {
        return 0;
    }
    const unsigned got = read(raster, pixels, length);
    // A request for zero bytes also returns 0, which says nothing about the end.
    if (got == 0 && length != 0) {
        t_endedRaster = raster;
    }
    return got;
}

void StreamedRaster::Close(Closing close, cups_raster_t* raster)
{
    // The mark is a bare pointer, so a later stream allocated at the same address would otherwise
    // count as ended.
    if (raster == t_endedRaster) {
        t_endedRaster = nullptr;
    }
    close(raster);
}

bool StreamedRaster::TakeHeader(cups_page_header2_t* header)
{
    if (!t_haveHeader) {
        return false;
    }
    *header = t_header;
    t_haveHeader = false;
    return true;
}
