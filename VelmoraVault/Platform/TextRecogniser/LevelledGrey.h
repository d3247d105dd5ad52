// A box of a grey photograph drawn again as the levelled page shows it, at
// any size: the check's crops of a page it judges, and print read again at
// a larger scale than it was photographed at.
#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

#include <cstdint>
#include <vector>

namespace velmora {

// The levelled page's pixels in a box of the upright photograph (`width` by
// `height` pixels from `left`, `top`), `outWidth` by `outHeight` of them:
// the page is levelled by `levelledDegrees` about the photograph's centre,
// so each pixel is taken from where the levelling moved it from; paper
// white outside the photograph. `smooth` weighs the four pixels about that
// point by how near they stand (for print drawn larger than it was
// photographed, whose letters then keep their curves rather than turn to
// steps); else the nearest pixel is taken.
std::vector<std::uint8_t> levelledPixels(const UprightGrey& upright, double levelledDegrees, int left, int top,
                                         int width, int height, int outWidth, int outHeight, bool smooth = false);

// Where the photograph levelled by `levelledDegrees` about its middle shows
// a box of it: the box, in pixels of the `width` by `height` photograph,
// that holds the box's four corners so moved. The box is given as fractions
// of the photograph (`x`, `y` its top left corner).
struct PixelBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};
PixelBox levelledBox(double x, double y, double boxWidth, double boxHeight, double width, double height,
                     double levelledDegrees);

// The greys a fiftieth of `pixels` in from the darkest and from the
// lightest, as the pixels sorted would give them at those ranks: where
// print and paper stand, a speck or a glint either way left out. Counted
// rather than sorted. Both 255 for no pixels.
struct PrintAndPaper {
    int print = 255;
    int paper = 255;
};
PrintAndPaper printAndPaperGreys(const std::vector<std::uint8_t>& pixels);

} // namespace velmora
