// The engine's image search, quick locate and single decode over a frame the
// input describes: two bytes of width (little-endian), one of height, one of
// flags, one of crop, then the pixels, repeated to fill the frame. A pixel is
// 4 bytes, or with the grey flag one byte that stands for blue, green and red
// alike: a card is read only when it is some 800 pixels across, and a grey
// frame that wide stays a small input. A search has a short deadline so that
// every input ends quickly.
#include "fuzz/Harness.h"

#include "velmora-decode/velmora_engine.h"

#include <vector>

namespace {

constexpr std::uint32_t kWidestFrame = 1024;
constexpr std::uint32_t kTallestFrame = 160;
constexpr std::size_t kHeaderBytes = 5;

} // namespace

VELMORA_FUZZ_HARNESS(engine_search)
{
    if (size <= kHeaderBytes)
        return;
    const std::uint32_t width = 1 + (data[0] | (std::uint32_t(data[1]) << 8)) % kWidestFrame;
    const std::uint32_t height = 1 + data[2] % kTallestFrame;
    const std::uint8_t flags = data[3];
    const bool grey = flags & 2;
    const std::uint32_t padding = 4 * ((flags >> 2) % 3);
    const std::uint8_t crop = data[4];
    const std::uint8_t* pixels = data + kHeaderBytes;
    const std::size_t count = size - kHeaderBytes;
    const std::uint32_t rowBytes = width * 4 + padding;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(rowBytes) * height);
    if (grey) {
        std::size_t next = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* row = frame.data() + static_cast<std::size_t>(y) * rowBytes;
            for (std::uint32_t x = 0; x < width; ++x, ++next) {
                const std::uint8_t level = pixels[next % count];
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = level;
                row[4 * x + 3] = 255;
            }
        }
    } else {
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = pixels[i % count];
    }
    (void)velmora_locate(frame.data(), width, height, rowBytes);
    (void)velmora_decode(frame.data(), width, height, rowBytes);
    if (flags & 1) {
        const std::uint32_t x = (crop & 0x0f) * width / 16;
        const std::uint32_t y = (crop >> 4) * height / 16;
        (void)velmora_search(frame.data(), width, height, rowBytes, 50, x, y, width - x, height - y);
    } else {
        (void)velmora_search_uncropped(frame.data(), width, height, rowBytes, 50);
    }
}
