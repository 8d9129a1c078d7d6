// Cost of the image toolkit's members on the two page sizes the models use
// (656 x 1016 at 300 dpi, 1324 x 2112 at 600 dpi), and the fast mask fills
// against their plain per-trigger forms.
//
// Run: build-*/bench/bench_image   (add --benchmark_filter=BM_Mask for the fills only)

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "MaskReference.h"
#include "Image/ximage.h"
#include "TempDir.h"

namespace {

// A page with smooth colour gradients, some pure black and white areas.
std::unique_ptr<xImage> MakePage(int width, int height, unsigned bpp)
{
    // Builds the test page in memory, so the runs need no picture file. The pattern depends on x,
    // y and the channel alone, which gives each run of a given size and depth the same pixels.
    auto page = std::make_unique<xImage>();
    page->Create(static_cast<unsigned>(width), static_cast<unsigned>(height), bpp);
    const int bytes = static_cast<int>(bpp / 8);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = page->GetScanLine(y);
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bytes; ++b) {
                // Each channel gets its own slope, wrapped at 256. At x = 10, y = 20 the three
                // bytes of a 24-bit pixel are 70, 60 and 50; an 8-bit page has b = 0 alone and
                // gets 70.
                row[x * bytes + b] = static_cast<unsigned char>((x * (b + 1) + y * (3 - b)) & 0xFF);
            }
            // Tiles of 64 x 64 pixels are numbered diagonally, and two of every seven diagonals
            // overwrite the gradient: remainder 0 with black, remainder 3 with white. Pixel (0, 0)
            // is black, and (200, 0) is white because 200 / 64 = 3.
            if ((x / 64 + y / 64) % 7 == 0)
                memset(row + x * bytes, 0, static_cast<size_t>(bytes));
            if ((x / 64 + y / 64) % 7 == 3)
                memset(row + x * bytes, 255, static_cast<size_t>(bytes));
        }
    }
    return page;
}

// Times op on a fresh copy of a page each iteration (the copy is not timed).
template <typename Op>
void RunOnPage(benchmark::State& state, unsigned bpp, Op op)
{
    // The first two arguments must be width and height for each benchmark that comes through here;
    // a further argument is left for the benchmark itself to read.
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    auto original = MakePage(width, height, bpp);
    xImage work;
    for (auto _ : state) {
        state.PauseTiming();
        // Many operations change the page in place, some even its size, so without a fresh copy
        // the second iteration would measure an already altered page.
        original->CopyTo(&work, true);
        state.ResumeTiming();
        op(work);
        // Makes the compiler treat the page's memory as read here, so that writes to it cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    // Throughput counts the bytes of the original page, also where the operation leaves a page of
    // another size or writes extra images.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * original->GetDataSize());
}

// Begins with -> because it continues the expression that BENCHMARK(...) opens; the semicolon
// stays with the user of the macro.
#define PAGE_SIZES ->Args({656, 1016})->Args({1324, 2112})->Unit(benchmark::kMillisecond)

// The floor the separations are measured against: one read pass over the page's bytes.
void BM_OnePassOverBytes(benchmark::State& state)
{
    RunOnPage(state, 24, [](xImage& page) {
        const unsigned char* bytes = page.GetBits();
        const size_t size = page.GetDataSize();
        unsigned sum = 0;
        // The sum fits in 32 bits: the large page has 1324 x 3 x 2112 = 8,388,864 bytes, which at
        // 255 each give about 2.14 billion.
        for (size_t i = 0; i < size; ++i)
            sum += bytes[i];
        // Without a use of the sum the compiler could remove the whole loop.
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_OnePassOverBytes) PAGE_SIZES;

void BM_ConvertRgbAndBgr(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.ConvertRgbAndBgr(); });
}
BENCHMARK(BM_ConvertRgbAndBgr) PAGE_SIZES;
void BM_AdjustBrightness(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.AdjustBrightness(20); });
}
BENCHMARK(BM_AdjustBrightness) PAGE_SIZES;
void BM_AdjustContrast(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.AdjustContrast(20); });
}
BENCHMARK(BM_AdjustContrast) PAGE_SIZES;
void BM_AdjustSaturate(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.AdjustSaturate(40); });
}
BENCHMARK(BM_AdjustSaturate) PAGE_SIZES;
void BM_Rotate180(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.Rotate(180); });
}
BENCHMARK(BM_Rotate180) PAGE_SIZES;
void BM_FlipVertical(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.FlipVertical(); });
}
BENCHMARK(BM_FlipVertical) PAGE_SIZES;
void BM_CenFormat(benchmark::State& s)
{
    // Asks for a width 8 larger and a height 8 smaller, so one direction grows while the other
    // shrinks: 656 x 1016 becomes a request for 664 x 1008.
    RunOnPage(s, 24,
              [](xImage& p) { p.CenFormat(static_cast<int>(p.GetWidth()) + 8, static_cast<int>(p.GetHeight()) - 8); });
}
BENCHMARK(BM_CenFormat) PAGE_SIZES;
void BM_ResampleLanczos(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.Resample(p.GetWidth() - 10, p.GetHeight() - 10, FILTER_LANCZOS3); });
}
BENCHMARK(BM_ResampleLanczos) PAGE_SIZES;
void BM_ToGray(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.ToGray(); });
}
BENCHMARK(BM_ToGray) PAGE_SIZES;
void BM_Invert(benchmark::State& s)
{
    RunOnPage(s, 8, [](xImage& p) { p.Invert(); });
}
BENCHMARK(BM_Invert) PAGE_SIZES;

void BM_ColorTransform(benchmark::State& state)
{
    // ColorTransform takes file paths, so the profile is written to disk first, outside the
    // timing. The directory object lives until the function returns and so outlasts the
    // iterations.
    const testsupport::TempDir dir("cvcp_bench");
    const std::string path = dir.file("srgb.icc");
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    // The same sRGB file serves as both profiles.
    RunOnPage(state, 24, [&](xImage& p) { p.ColorTransform(path.c_str(), path.c_str()); });
}
BENCHMARK(BM_ColorTransform) PAGE_SIZES;

void BM_OrderDitherByte(benchmark::State& s)
{
    // RunOnPage uses arguments 0 and 1 for the size; the third one, 0 or 3, goes straight to the
    // dither call.
    RunOnPage(s, 8, [&](xImage& p) { p.OrderDitherByte(static_cast<int>(s.range(2))); });
}
BENCHMARK(BM_OrderDitherByte)
    ->Args({656, 1016, 0})
    ->Args({656, 1016, 3})
    ->Args({1324, 2112, 0})
    ->Args({1324, 2112, 3})
    ->Unit(benchmark::kMillisecond);
void BM_DitherFS(benchmark::State& s)
{
    RunOnPage(s, 8, [](xImage& p) { p.Dither(0); });
}
BENCHMARK(BM_DitherFS) PAGE_SIZES;
void BM_Thresdhold(benchmark::State& s)
{
    RunOnPage(s, 8, [](xImage& p) { p.Thresdhold(55); });
}
BENCHMARK(BM_Thresdhold) PAGE_SIZES;
void BM_Thresdhold8Bits(benchmark::State& s)
{
    RunOnPage(s, 8, [](xImage& p) { p.Thresdhold8Bits(128); });
}
BENCHMARK(BM_Thresdhold8Bits) PAGE_SIZES;

void BM_ExtractBlack(benchmark::State& s)
{
    // The mask has the page's size and is built once, outside the timing; the iterations share it.
    auto mask = MakePage(static_cast<int>(s.range(0)), static_cast<int>(s.range(1)), 8);
    RunOnPage(s, 24, [&](xImage& p) {
        // The output image is new in each iteration, so its allocation is part of the measured
        // time.
        xImage k;
        p.ExtractBlack(mask.get(), &k);
    });
}
BENCHMARK(BM_ExtractBlack) PAGE_SIZES;
void BM_ExtractYMC(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) {
        xImage y, m, c;
        p.ExtractYMC(&y, &m, &c);
    });
}
BENCHMARK(BM_ExtractYMC) PAGE_SIZES;
void BM_GetValidRect(benchmark::State& s)
{
    // The rectangle is the sole result, so it has to be marked as used or the call might be
    // optimised away.
    RunOnPage(s, 8, [](xImage& p) { benchmark::DoNotOptimize(p.GetValidRect(true)); });
}
BENCHMARK(BM_GetValidRect) PAGE_SIZES;
void BM_Offset(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.Offset(5, -7); });
}
BENCHMARK(BM_Offset) PAGE_SIZES;
void BM_ExtractValidBytes(benchmark::State& s)
{
    // Declared outside the operation, so the vector lives on between iterations and its storage
    // can be reused.
    std::vector<unsigned char> out;
    RunOnPage(s, 8, [&](xImage& p) { p.ExtractValidBytes(out, 0, 0); });
}
BENCHMARK(BM_ExtractValidBytes) PAGE_SIZES;
void BM_CombiMask(benchmark::State& s)
{
    auto mask = MakePage(static_cast<int>(s.range(0)), static_cast<int>(s.range(1)), 8);
    RunOnPage(s, 24, [&](xImage& p) { p.CombiMask(mask.get(), 10, 255); });
}
BENCHMARK(BM_CombiMask) PAGE_SIZES;
void BM_EnlargeWhite(benchmark::State& s)
{
    RunOnPage(s, 8, [](xImage& p) { p.EnlargeWhite(10, 255); });
}
BENCHMARK(BM_EnlargeWhite) PAGE_SIZES;
void BM_GaussianBlur(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.GaussianBlur(2.0f); });
}
BENCHMARK(BM_GaussianBlur) PAGE_SIZES;
void BM_UnsharpMask(benchmark::State& s)
{
    RunOnPage(s, 24, [](xImage& p) { p.UnsharpMask(2.0f, 0.5f, 4); });
}
BENCHMARK(BM_UnsharpMask) PAGE_SIZES;

// ---- mask fills: fast against plain -------------------------------------------------

// 656 x 1016 grey-ramp mask (0 is set) with a band of 656 x 300 set rows, by band:
// 0 solid; 1 alternating 4 set rows and 4 clear rows; 2 a window, the band's rows
// set only in columns 40 .. 615, so that every band row crosses clear, set, clear.
std::unique_ptr<xImage> BandMask(int band)
{
    auto mask = std::make_unique<xImage>();
    mask->Create(656, 1016, 8);
    for (int y = 0; y < 1016; ++y) {
        unsigned char* row = mask->GetScanLine(y);
        // With band 1 the pattern follows y / 4, not the band's edge: rows 358 and 359 are clear
        // (358 / 4 = 89, odd), 360 to 363 are set, 364 to 367 are clear, and the last set run is
        // only rows 656 and 657.
        const bool set = y >= 358 && y < 658 && (band != 1 || (y / 4) % 2 == 0);
        memset(row, set ? 0 : 255, 656);
        if (set && band == 2) {
            // Clears columns 0 to 39 and 616 to 655 again, which leaves 576 set columns in the
            // middle.
            memset(row, 255, 40);
            memset(row + 616, 255, 40);
        }
    }
    return mask;
}

// Hands the fill a fresh copy of the mask to work on and the mask itself as a second image. The
// fill must leave that second image unchanged, because the next iteration's copy is taken from it.
template <typename Fill>
void RunMask(benchmark::State& state, Fill fill)
{
    auto mask = BandMask(static_cast<int>(state.range(1)));
    xImage work;
    for (auto _ : state) {
        state.PauseTiming();
        mask->CopyTo(&work, true);
        state.ResumeTiming();
        fill(work, *mask, static_cast<int>(state.range(0)));
        benchmark::ClobberMemory();
    }
}

// Gives nine runs per benchmark, each of the three r values with each band. The order of the lists
// matters: RunMask reads r as argument 0 and the band as argument 1.
#define MASK_ARGS ->ArgsProduct({{2, 10, 30}, {0, 1, 2}})->ArgNames({"r", "band"})->Unit(benchmark::kMillisecond)

void BM_MaskCombiFast(benchmark::State& s)
{
    // The fast and plain forms of a pair get the same arguments and the same masks, so their times
    // compare directly at equal r and band. Change both together.
    RunMask(s, [](xImage& w, xImage& m, int r) { w.CombiMask(&m, r, 0); });
}
BENCHMARK(BM_MaskCombiFast) MASK_ARGS;
void BM_MaskCombiPlain(benchmark::State& s)
{
    RunMask(s, [](xImage& w, xImage& m, int r) { MaskReference::CombiMask(w, &m, r, 0); });
}
BENCHMARK(BM_MaskCombiPlain) MASK_ARGS;
void BM_MaskEnlargeWhiteFast(benchmark::State& s)
{
    // The second image stays unnamed because this fill works on the copy alone.
    RunMask(s, [](xImage& w, xImage&, int r) { w.EnlargeWhite(r, 255); });
}
BENCHMARK(BM_MaskEnlargeWhiteFast) MASK_ARGS;
void BM_MaskEnlargeWhitePlain(benchmark::State& s)
{
    RunMask(s, [](xImage& w, xImage&, int r) { MaskReference::EnlargeWhite(w, r, 255); });
}
BENCHMARK(BM_MaskEnlargeWhitePlain) MASK_ARGS;

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
