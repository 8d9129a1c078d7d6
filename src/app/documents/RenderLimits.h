#pragma once
// What rendering one document may cost. Documents the card pipeline cannot
// read itself (PDF, and PNG and JPEG pictures, decoded there) are rendered in a
// child process of their own, so that a damaged or hostile document, or a
// decoder fault, costs its job and nothing else: the child runs
// under these limits, and the server stops waiting for it and kills it once
// the wall-clock limit is spent.

#include <cstdint>

namespace RenderLimits {

// Pages a document may have; a card job rarely has more than two.
constexpr unsigned kMaxPages = 100;
// The longest page side a document may declare, in points: 200 inches, the
// largest page PDF writers make.
constexpr double kMaxPageSidePoints = 14400.0;
// The largest document the child reads.
constexpr uint64_t kMaxDocumentBytes = uint64_t{128} * 1024 * 1024;
// Processor time of the child, for all pages together.
constexpr unsigned kCpuSeconds = 30;
// Address space of the child: its program and libraries take about 100 MB of
// it, a card page at 600 dpi about 11 MB.
constexpr uint64_t kAddressSpaceBytes = uint64_t{1024} * 1024 * 1024;
// How long the server waits for the child's pages in all, not counting the
// time it spends printing them.
constexpr unsigned kWallSeconds = 60;

}  // namespace RenderLimits
