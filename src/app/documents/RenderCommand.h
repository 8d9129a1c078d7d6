#pragma once
// The hidden sub-command that renders one document in a child process of the
// server (RenderChild starts it):
//
//   corvale-printer-app render-document FORMAT RESOLUTION CARD-WIDTH CARD-HEIGHT FIRST-PAGE LAST-PAGE
//
// It reads the document on standard input, writes its pages FIRST-PAGE to
// LAST-PAGE (from 1; the job's page-ranges) as CUPS raster
// (8-bit sRGB, chunked, at RESOLUTION dpi) on standard output. On file
// descriptor 3 it writes, when the document cannot be rendered, one sentence
// for the job's message (and exits with 1), and last the most memory it held,
// "peak-memory-kb=N". Before it reads anything it closes every
// other descriptor it inherited and takes the limits of RenderLimits.h.
//
// Each page of a PDF is fitted to the card as the card pipeline fits pictures: a
// landscape page is turned to the card's portrait by the pipeline, so the page
// is scaled, its aspect kept, until its long side fits the card's long side
// and its short side the short one; the pipeline centres it on the card.
//
// A format is rendered by a DocumentPages of its own; formats are added to
// the table in RenderCommand.cpp.

#include <string>
#include <vector>

#include "documents/DocumentPages.h"

class RenderCommand {
public:
    static const char* const kName;  // "render-document"
    // The descriptor of the child's problem sentence.
    static constexpr int kProblemFd = 3;
    static const char* const kPeakMemoryMark;  // "peak-memory-kb="

    // The sub-command's main; argv[1] is kName.
    static int Run(int argc, char* argv[]);

    // The scale (pixels a point) that fits a page of width x height points
    // within a card of cardWidth x cardHeight pixels, the page's long side
    // along the card's long side (the pipeline turns a landscape page), its
    // aspect kept.
    static double FitScale(double width, double height, unsigned cardWidth, unsigned cardHeight);
};
