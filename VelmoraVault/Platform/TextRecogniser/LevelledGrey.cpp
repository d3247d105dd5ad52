/*
 * Draws a box of a grey photograph as it looks once turned about its centre, places a box under
 * the same turn, and finds the dark and light greys of a set of pixels. The drawing walks the
 * output and turns each pixel's centre back into the photograph, so no output pixel is missed; the
 * box is turned forward instead. The signs of the sine terms must therefore stay opposite in the
 * two, or boxes and drawn pixels part.
 */
#include "VelmoraVault/Platform/TextRecogniser/LevelledGrey.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace velmora {

std::vector<std::uint8_t> levelledPixels(const UprightGrey& upright, double levelledDegrees, int left, int top,
                                         int width, int height, int outWidth, int outHeight, bool smooth)
{
    // Points that fall outside the photograph are skipped below without a write, so this fill is
    // what leaves them white.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight), 255);
    const double turn = levelledDegrees * 3.14159265358979323846 / 180;
    const double c = std::cos(turn), s = std::sin(turn);
    const double cx = upright.width / 2.0, cy = upright.height / 2.0;
    const double stepX = static_cast<double>(width) / outWidth, stepY = static_cast<double>(height) / outHeight;
    for (int y = 0; y < outHeight; ++y) {
        // The half pixel maps centres to centres: 100 rows drawn as 200 give a step of 0.5, and
        // row 0 stands at top + 0.25.
        const double ly = top + (y + 0.5) * stepY - cy;
        for (int x = 0; x < outWidth; ++x) {
            const double lx = left + (x + 0.5) * stepX - cx;
            if (smooth) {
                const double fx = c * lx + s * ly + cx - 0.5, fy = -s * lx + c * ly + cy - 0.5;
                const long x0 = static_cast<long>(std::floor(fx)), y0 = static_cast<long>(std::floor(fy));
                // All four neighbours must exist: in a photograph 100 wide, an fx of 99 would need
                // column 100, so the pixel stays white.
                if (x0 < 0 || y0 < 0 || x0 + 1 >= upright.width || y0 + 1 >= upright.height)
                    continue;
                const double ax = fx - static_cast<double>(x0), ay = fy - static_cast<double>(y0);
                const auto at = [&](long px, long py) {
                    return static_cast<double>(upright.pixels[static_cast<std::size_t>(py) *
                                                                  static_cast<std::size_t>(upright.width) +
                                                              static_cast<std::size_t>(px)]);
                };
                out[static_cast<std::size_t>(y) * static_cast<std::size_t>(outWidth) + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(std::lround((1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x0 + 1, y0)) +
                                                          ay * ((1 - ax) * at(x0, y0 + 1) + ax * at(x0 + 1, y0 + 1))));
                continue;
            }
            const long sx = std::lround(c * lx + s * ly + cx - 0.5);
            const long sy = std::lround(-s * lx + c * ly + cy - 0.5);
            if (sx >= 0 && sy >= 0 && sx < upright.width && sy < upright.height)
                out[static_cast<std::size_t>(y) * static_cast<std::size_t>(outWidth) + static_cast<std::size_t>(x)] =
                    upright.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(upright.width) +
                                   static_cast<std::size_t>(sx)];
        }
    }
    return out;
}

PixelBox levelledBox(double x, double y, double boxWidth, double boxHeight, double width, double height,
                     double levelledDegrees)
{
    // A point of the photograph where the levelled photograph shows it
    // (`levelledPixels` draws the other way), about its middle.
    const double turn = levelledDegrees * 3.14159265358979323846 / 180;
    const double c = std::cos(turn), s = std::sin(turn);
    // Starts inside out so that the first corner sets it. Corners are not clamped, so the box may
    // run past the photograph.
    PixelBox box{width, height, 0, 0};
    for (const auto& [fx, fy] : {std::pair{x, y}, std::pair{x + boxWidth, y}, std::pair{x, y + boxHeight},
                                 std::pair{x + boxWidth, y + boxHeight}}) {
        // Scaled to pixels before the turn, since turning fractions would skew the box on a
        // photograph that is not square.
        const double dx = fx * width - width / 2, dy = fy * height - height / 2;
        const double lx = c * dx - s * dy + width / 2, ly = s * dx + c * dy + height / 2;
        box.left = std::min(box.left, lx);
        box.right = std::max(box.right, lx);
        box.top = std::min(box.top, ly);
        box.bottom = std::max(box.bottom, ly);
    }
    return box;
}

PrintAndPaper printAndPaperGreys(const std::vector<std::uint8_t>& pixels)
{
    std::array<std::size_t, 256> counts{};
    for (const std::uint8_t value : pixels)
        ++counts[value];
    // Gives the first grey with more than `rank` pixels at or under it, ranks counted from 0; with
    // no pixels the loop falls through to 255.
    const auto greyAt = [&](std::size_t rank) {
        std::size_t seen = 0;
        for (int value = 0; value < 255; ++value)
            if ((seen += counts[static_cast<std::size_t>(value)]) > rank)
                return value;
        return 255;
    };
    // For 100 pixels the ranks are 2 and 98. Multiplying before dividing matters for small counts:
    // 10 pixels give rank 9, not 0.
    return {greyAt(pixels.size() / 50), greyAt(pixels.size() * 49 / 50)};
}

} // namespace velmora
