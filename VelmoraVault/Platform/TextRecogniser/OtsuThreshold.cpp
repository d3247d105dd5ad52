#include "VelmoraVault/Platform/TextRecogniser/OtsuThreshold.h"

#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>

namespace velmora {

Pix* thresholdedAsTesseractDoes(Pix* grey)
{
    if (!grey || pixGetDepth(grey) != 8 || pixGetColormap(grey))
        return nullptr;
    // Counted as whole numbers a word (four pixels) at a time, into four
    // tallies, so that neighbouring pixels of one grey do not wait on each
    // other's count: a row's whole words hold the same four pixels whatever
    // their order within the word, and only the pixels past the last whole
    // word are picked out one by one. Each pixel counted as a double cost
    // about as much as setting the image one bit a pixel.
    std::array<std::array<std::uint32_t, 256>, 4> tallies{};
    const l_int32 width = pixGetWidth(grey), height = pixGetHeight(grey), wpl = pixGetWpl(grey);
    const l_int32 whole = width / 4;
    const l_uint32* data = pixGetData(grey);
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (l_int32 w = 0; w < whole; ++w) {
            const l_uint32 word = line[w];
            ++tallies[0][word & 0xff];
            ++tallies[1][(word >> 8) & 0xff];
            ++tallies[2][(word >> 16) & 0xff];
            ++tallies[3][word >> 24];
        }
        for (l_int32 x = 4 * whole; x < width; ++x)
            ++tallies[0][GET_DATA_BYTE(line, x)];
    }
    std::array<double, 256> histogram{};
    for (std::size_t g = 0; g < histogram.size(); ++g)
        histogram[g] = static_cast<double>(tallies[0][g]) + tallies[1][g] + tallies[2][g] + tallies[3][g];
    // An image of one grey has no split (-1), nothing dark under it, and
    // so no ink.
    const OtsuSplit split = otsuSplit(histogram);
    // Tesseract takes the side under a quarter of the pixels for ink, and
    // failing that (in an image of one channel) the smaller side: either
    // way the dark side when it is under half.
    Pix* ink = pixThresholdToBinary(grey, split.threshold + 1);
    if (ink && !(split.dark < 0.5 * split.total))
        pixInvert(ink, ink);
    return ink;
}

} // namespace velmora
