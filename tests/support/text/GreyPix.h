// Test fixture: small grey Leptonica images drawn from a function of each
// pixel, for the tests that hold the recogniser's image work to what
// Leptonica and tesseract do themselves.
#pragma once

#include "tests/support/text/TextRaster.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace velmora::text {

struct PixEnd {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixOwned = std::unique_ptr<Pix, PixEnd>;

// An 8-bit image whose pixel at (x, y) is `grey(x, y)`, held to 0..255.
inline PixOwned greyPixOf(int width, int height, const std::function<int(int, int)>& grey)
{
    PixOwned pix(pixCreate(width, height, 8));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(std::clamp(grey(x, y), 0, 255)));
    return pix;
}

// The same image as an 8-bit Leptonica image.
inline PixOwned greyPixOf(const GreyImage& image)
{
    return greyPixOf(image.width, image.height, [&image](int x, int y) {
        return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)];
    });
}

} // namespace velmora::text
