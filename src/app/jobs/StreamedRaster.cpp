#include "jobs/StreamedRaster.h"

#include "pappl/Seam.h"

namespace {

thread_local bool t_haveHeader = false;
thread_local cups_page_header2_t t_header;
// The stream whose data ran out on this thread (each stream is read by one thread).
thread_local cups_raster_t* t_endedRaster = nullptr;

}  // namespace

extern "C" unsigned cupsRasterReadHeader2(cups_raster_t* raster, cups_page_header2_t* header)
{
    using Function = unsigned (*)(cups_raster_t*, cups_page_header2_t*);
    static const Function read = Seam::Library<Function>("cupsRasterReadHeader2");
    if (raster == t_endedRaster || read == nullptr) {
        return 0;
    }
    const unsigned got = read(raster, header);
    if (got != 0) {
        t_header = *header;
        t_haveHeader = true;
    }
    return got;
}

extern "C" unsigned cupsRasterReadPixels(cups_raster_t* raster, unsigned char* pixels, unsigned length)
{
    using Function = unsigned (*)(cups_raster_t*, unsigned char*, unsigned);
    static const Function read = Seam::Library<Function>("cupsRasterReadPixels");
    if (raster == t_endedRaster || read == nullptr) {
        return 0;
    }
    const unsigned got = read(raster, pixels, length);
    if (got == 0 && length != 0) {
        t_endedRaster = raster;
    }
    return got;
}

extern "C" void cupsRasterClose(cups_raster_t* raster)
{
    using Function = void (*)(cups_raster_t*);
    static const Function close = Seam::Library<Function>("cupsRasterClose");
    if (raster == t_endedRaster) {
        t_endedRaster = nullptr;
    }
    if (close != nullptr) {
        close(raster);
    }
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
