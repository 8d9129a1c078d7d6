#pragma once
// The raster side of every model's driver: PAPPL hands over a job's pages line
// by line (start job, start page, write line, end page, end job); each page is
// collected as 24-bit RGB, top line first (a page larger than the card job
// takes is reduced as its lines arrive, see PageReducer), and given to the
// card job, which runs the same render, ribbon and printer stages as the CUPS
// filter and writes the command stream to the printer's device.
//
// Each card job owns its pipeline (its log, its cancel check, its queue
// report), so jobs of different printers run at once; a printer's own jobs
// take turns (JobOrder::CardTurn).

#include <pappl/pappl.h>

#include <cstddef>

class RasterDriver {
public:
    // Sets the raster callbacks of a driver.
    static void Install(pappl_pr_driver_data_t* data);

    // The header the pipeline is given for a page PAPPL describes with `in`:
    // the same page as 8-bit sRGB, chunked; false for a pixel format that
    // cannot be converted.
    static bool RgbHeader(const cups_page_header2_t& in, cups_page_header2_t* out);
    // One line of the page in `in`'s format as 24-bit RGB (in.cupsWidth pixels).
    static void RgbLine(const cups_page_header2_t& in, const unsigned char* line, unsigned char* rgb);
    // How many card jobs run now.
    static int CardJobsRunning();

private:
    static bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
    static bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
    static bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                          const unsigned char* line);
    static bool EndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
    static bool EndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
};
