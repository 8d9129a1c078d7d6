// Fuzz target: arbitrary command streams through the virtual printer's decoder,
// fed in pieces as the live printer receives them from a pipe.
//
// Input: byte 0 picks the model, byte 1 the first frame sequence number, byte 2
// the size of the pieces; the rest is the stream.

#include <cardsim/Decoder.h>
#include <cardsim/StreamDecoder.h>

#include <algorithm>
#include <cstdint>

namespace {

// Reads every pixel of every decoded panel back, as the previews do.
unsigned long SumPixels(const cardsim::DecodeResult& result)
{
    unsigned long sum = 0;
    for (const cardsim::Card& card : result.cards) {
        for (const cardsim::Side& side : card.sides) {
            for (const cardsim::Panel& panel : side.panels) {
                // Up to one row and column past what the data can hold: a
                // declared size far beyond the data must not cost time here.
                const long rowBytes = std::max(panel.rowBytes, 1);
                const long rows = std::min<long>(panel.height, static_cast<long>(panel.data.size()) / rowBytes + 1);
                const long columns = std::min<long>(panel.width, rowBytes * 8 + 1);
                for (int y = -1; y <= rows; ++y) {
                    for (int x = -1; x <= columns; ++x) {
                        sum += static_cast<unsigned long>(panel.pixel(x, y));
                    }
                }
            }
        }
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const std::vector<cardsim::ModelRow>& models = cardsim::modelTable();
    const cardsim::Model model = models[data[0] % models.size()].model;
    cardsim::DecodeOptions options;
    options.firstSequence = data[1];
    const size_t piece = size_t{data[2]} * 16 + 1;
    const uint8_t* stream = data + 3;
    const size_t length = size - 3;

    cardsim::StreamDecoder decoder(model, options);
    for (size_t done = 0; done < length && !decoder.stopped(); done += piece) {
        decoder.feed(stream + done, std::min(piece, length - done));
    }
    decoder.finish();
    volatile unsigned long sink = SumPixels(decoder.result());
    (void)sink;
    return 0;
}
