#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

#include <array>
#include <optional>

namespace velmora {

// A sheet of paper photographed lying on something darker: where its four
// corners stand in the photograph, in pixels of the image as stored, in the
// order top-left, top-right, bottom-right, bottom-left as the photograph
// shows them (whatever way up the print on it stands).
struct PageCorners {
    struct Point {
        double x = 0;
        double y = 0;
    };
    std::array<Point, 4> corners{};
};

// The sheet's corners, found as the outline of the largest light region
// with four straight sides; none when no such sheet stands clear of the
// frame's edges (a scan, or a photograph the page fills), or the image
// cannot be read.
std::optional<PageCorners> findPage(const TextImage& image);
// The same, for the image already turned grey as it is stored.
std::optional<PageCorners> findPage(const UprightGrey& upright);

// The sheet cut out along its corners and seen square on, grey: as wide and
// tall as its longer opposite sides, its own edge trimmed off so that no
// desk shows. Throws TextRecogniser::Failure for a view whose sizes do not
// fit its format.
UprightGrey straightenedPage(const TextImage& image, const PageCorners& page);
// The same, from the image already turned grey as it is stored.
UprightGrey straightenedPage(const UprightGrey& upright, const PageCorners& page);

// Where the point (x, y) of an image turned upright by `orientation`
// (`uprightGrey`'s turn), in pixels and between them, stands in the image
// as stored, `width` by `height` pixels.
PageCorners::Point storedPoint(ImageOrientation orientation, int width, int height, PageCorners::Point upright);

// A piece of the straightened page drawn again from the photograph's own
// pixels, resampled once rather than twice: `width` by `height` grey
// pixels, the pixel at (x, y) taken from where the point `at + x * along +
// y * down` of the straightened page (in the pixels `straightenedPage`
// draws from the same corners) stands in the photograph, smoothly between
// its pixels; paper white outside the photograph. Throws as
// straightenedPage does, and for a piece that is empty or too large to draw.
struct PageSpan {
    PageCorners::Point at;
    PageCorners::Point along;
    PageCorners::Point down;
};
UprightGrey redrawnFromPhotograph(const TextImage& image, const PageCorners& page, const PageSpan& span, int width,
                                  int height);

// The photograph's light made even: each pixel set against the paper about
// it (the lightest the image is within `reach` pixels once ink no wider
// than that is closed over), so that a shadow's edge across a print leaves
// the print's strokes and adds none of its own. Paper reads white however
// shaded; ink keeps its darkness against the paper beside it.
UprightGrey evenedLight(UprightGrey image, int reach);

// The image's edges steepened (an unsharp mask): each pixel pushed away from
// the Gaussian blur of radius `sigma` pixels about it by as much as it
// differs from it, so that strokes a lens or a print softened stand out
// against the paper again. Throws as evenedLight does.
UprightGrey sharpened(UprightGrey image, double sigma);

} // namespace velmora
