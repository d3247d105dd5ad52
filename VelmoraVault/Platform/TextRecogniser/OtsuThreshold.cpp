#include "VelmoraVault/Platform/TextRecogniser/OtsuThreshold.h"

#include <leptonica/allheaders.h>

#include <cstddef>

namespace velmora {

Pix* thresholdedAsTesseractDoes(Pix* grey)
{
    if (!grey || pixGetDepth(grey) != 8 || pixGetColormap(grey))
        return nullptr;
    std::array<double, 256> histogram{};
    const l_int32 width = pixGetWidth(grey), height = pixGetHeight(grey), wpl = pixGetWpl(grey);
    const l_uint32* data = pixGetData(grey);
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (l_int32 x = 0; x < width; ++x)
            histogram[GET_DATA_BYTE(line, x)] += 1;
    }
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
