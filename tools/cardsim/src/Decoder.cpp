/*
 * Looks up single pixels in received panel bytes and offers one-shot decoding, in which decode()
 * pushes the whole buffer through a temporary StreamDecoder and returns its result.
 */
#include "cardsim/Decoder.h"
#include "cardsim/StreamDecoder.h"

namespace cardsim {

int Panel::pixel(int cx, int ry) const
{
    if (cx < 0 || ry < 0 || cx >= width || ry >= height)
        return 0;
    const int row = bottomRowFirst ? height - 1 - ry : ry;
    const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes);
    // The leftmost pixel is the highest bit: cx 10 lies in byte 1 at shift 7 - 2 = 5. Positions
    // beyond the received data read as 0.
    if (bitsPerPixel == 1) {
        const std::size_t i = rowStart + static_cast<std::size_t>(cx / 8);
        return i < data.size() ? (data[i] >> (7 - cx % 8)) & 1 : 0;
    }
    const std::size_t i = rowStart + static_cast<std::size_t>(cx);
    return i < data.size() ? data[i] : 0;
}

DecodeResult decode(const std::uint8_t* bytes, std::size_t size, Model model, const DecodeOptions& options)
{
    StreamDecoder decoder(model, options);
    decoder.feed(bytes, size);
    decoder.finish();
    return decoder.result();
}

DecodeResult decode(const std::vector<std::uint8_t>& bytes, Model model, const DecodeOptions& options)
{
    return decode(bytes.data(), bytes.size(), model, options);
}

}  // namespace cardsim
