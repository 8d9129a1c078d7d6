#pragma once
// How a PWG or Apple raster document is taken. PAPPL 1.3.1 prints raster
// while its client sends it, and turns the job away with server-error-busy
// (leaving it aborted in the printer's history) while the printer prints
// another job or holds new jobs. The application takes every raster job:
// - streamed, as PAPPL does, when its printer is idle: the printer is free, no
//   other job of it waits or is being streamed, and neither the printer nor
//   the job is held. The client's Print-Job or Send-Document is answered when
//   the job has ended, and the first card starts as the first page arrives;
// - otherwise spooled, as a PNG or JPEG document is: the document is kept in
//   the spool directory, the job waits in the queue in the order it came, and
//   the request is answered once the document is in.
// While a raster job is being streamed, PAPPL starts none of the printer's
// queued jobs; the stream's end starts them (JobOrder's check for new jobs
// asks Streaming).
//
// PAPPL receives every document in _papplJobCopyDocumentData, which has no
// public hook and decides there, for raster, between printing and refusing;
// the application takes the place of that function (the seam in pappl/ hands
// it to CopyDocumentData) and hands every other document to PAPPL's own.

#include <pappl/pappl.h>

class RasterIntake {
public:
    // Whether a raster job of the printer is being streamed (or is about to
    // be): its queued jobs are not to be started yet.
    static bool Streaming(pappl_printer_t* printer);

    // Takes the document of a job from its client; `copy` is PAPPL's own
    // intake, which takes every document but a raster one that is spooled.
    using DocumentCopy = void (*)(pappl_client_t*, pappl_job_t*);
    static void CopyDocumentData(DocumentCopy copy, pappl_client_t* client, pappl_job_t* job);
};
