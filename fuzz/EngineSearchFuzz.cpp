// The engine's image search, quick locate and single decode over a frame the
// input describes: two bytes of width, two of padding per row and a crop,
// then the pixels (4 bytes each), repeated to fill the frame. A search has a
// short deadline so that every input ends quickly.
#include "fuzz/Harness.h"

#include "velmora-decode/velmora_engine.h"

#include <vector>

VELMORA_FUZZ_HARNESS(engine_search)
{
    if (size < 5)
        return;
    const std::uint32_t width = 1 + data[0] % 160;
    const std::uint32_t height = 1 + data[1] % 160;
    const std::uint32_t padding = 4 * (data[2] % 3);
    const std::uint8_t crop = data[3];
    const std::uint8_t* pixels = data + 4;
    const std::size_t count = size - 4;
    const std::uint32_t rowBytes = width * 4 + padding;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(rowBytes) * height);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = pixels[i % count];
    (void)velmora_locate(frame.data(), width, height, rowBytes);
    (void)velmora_decode(frame.data(), width, height, rowBytes);
    if (crop & 1) {
        const std::uint32_t x = (crop >> 1) % width;
        const std::uint32_t y = (crop >> 4) % height;
        (void)velmora_search(frame.data(), width, height, rowBytes, 50, x, y, width - x, height - y);
    } else {
        (void)velmora_search_uncropped(frame.data(), width, height, rowBytes, 50);
    }
}
