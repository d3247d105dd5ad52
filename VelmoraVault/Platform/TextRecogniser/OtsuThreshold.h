// Otsu's threshold of an 8-bit grey image's histogram, worked out in the
// same order of arithmetic as tesseract's own thresholding, so that an image
// set to one bit a pixel here is set bit for bit as tesseract would set it.
#pragma once

#include <array>

struct Pix;

namespace velmora {

struct OtsuSplit {
    // The grey at and under which a pixel falls on the dark side; -1 when
    // every pixel is the same grey.
    int threshold = -1;
    // How many pixels fall on the dark side, of how many.
    double dark = 0;
    double total = 0;
};

// The split that parts the two sides' mean greys the most, weighted by how
// many pixels each side holds; the darkest such split when two part them
// equally.
inline OtsuSplit otsuSplit(const std::array<double, 256>& histogram)
{
    OtsuSplit split;
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
        split.total += histogram[i];
        sum += i * histogram[i];
    }
    double dark = 0, darkSum = 0, best = 0;
    for (int t = 0; t < 255; ++t) {
        dark += histogram[t];
        darkSum += t * histogram[t];
        if (dark == 0)
            continue;
        const double light = split.total - dark;
        if (light == 0)
            break;
        double between = (sum - darkSum) / light - darkSum / dark;
        between *= between * dark * light;
        if (split.threshold < 0 || between > best) {
            best = between;
            split.threshold = t;
            split.dark = dark;
        }
    }
    return split;
}

// An 8-bit grey image one bit a pixel (1 ink) as tesseract's own
// thresholding sets it: Otsu's split over the whole image, ink the side
// that holds fewer pixels, and no ink at all when every pixel is one grey.
// A new image the caller destroys; none for an image of another depth or
// with a colour map.
Pix* thresholdedAsTesseractDoes(Pix* grey);

} // namespace velmora
