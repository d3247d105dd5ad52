/*
 * Picks a holding from gravity samples and turns normalised points, rectangles, insets and pixel
 * data to match it. No state is kept here: nextHolding takes the previous answer as `current`, and
 * its result selects the case in the other functions. The point, rectangle and pixel cases must
 * agree on direction, so a change to one belongs in all three.
 */
#include "VelmoraVault/Scanner/ScanOrientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora::ScanOrientation {

namespace {

// Below this the device lies too flat for gravity to tell how it is held.
constexpr double flatLimit = 0.45;
// A change needs this lead of one axis over the other, so that a device held
// near a diagonal does not flicker between holdings.
constexpr double changeMargin = 0.25;

} // namespace

std::optional<Holding> holdingFromRawValue(int raw)
{
    // The cast below accepts any int, so the range test has to come first and has to follow the
    // enumerator values.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<Holding>(raw);
}

bool isLandscape(Holding holding)
{
    return holding == Holding::landscapeLeft || holding == Holding::landscapeRight;
}

double angle(Holding holding)
{
    switch (holding) {
    case Holding::portrait: return 0.0;
    case Holding::landscapeLeft: return 90.0;
    case Holding::portraitUpsideDown: return 180.0;
    case Holding::landscapeRight: return -90.0;
    }
    // Reached only by a value cast from outside the four enumerators, which then counts as
    // portrait.
    return 0.0;
}

int quarterTurns(Holding holding)
{
    switch (holding) {
    case Holding::portrait: return 0;
    case Holding::landscapeLeft: return 3;
    case Holding::portraitUpsideDown: return 2;
    case Holding::landscapeRight: return 1;
    }
    return 0;
}

// The modulo keeps the result within 0 to 3: landscapeLeft gives 3 + 1 = 4, which wraps to 0.
int offsetQuarterTurns(Holding holding) { return (quarterTurns(holding) + 1) % 4; }

Holding nextHolding(Holding current, double gravityX, double gravityY)
{
    const double a = std::fabs(gravityX);
    const double b = std::fabs(gravityY);
    // NaN compares false everywhere below; treat an unusable sample as flat.
    if (!(std::max(a, b) >= flatLimit)) return current;
    Holding candidate;
    if (b < a) {
        candidate = gravityX < 0 ? Holding::landscapeLeft : Holding::landscapeRight;
    } else {
        candidate = gravityY < 0 ? Holding::portrait : Holding::portraitUpsideDown;
    }
    if (candidate == current) return current;
    // From portrait, gravity (-0.6, -0.5) has a lead of 0.1 and changes nothing, while (-0.8,
    // -0.5) has 0.3 and gives landscapeLeft. A NaN in gravityY alone can pass the flat test; this
    // comparison then fails and keeps `current`.
    return std::fabs(a - b) >= changeMargin ? candidate : current;
}

ScanPoint rotatedPoint(Holding holding, ScanPoint p)
{
    switch (holding) {
    case Holding::portrait: return p;
    case Holding::landscapeLeft: return {1.0 - p.y, p.x};
    case Holding::portraitUpsideDown: return {1.0 - p.x, 1.0 - p.y};
    case Holding::landscapeRight: return {p.y, 1.0 - p.x};
    }
    return p;
}

ScanRect rotatedRect(Holding holding, ScanRect r)
{
    switch (holding) {
    case Holding::portrait: return r;
    // The turn makes the old far edge the new near one, so the origin comes from maxY: x 0.1, y
    // 0.2, width 0.3, height 0.4 becomes x 0.4, y 0.1, width 0.4, height 0.3.
    case Holding::landscapeLeft: return {1.0 - r.maxY(), r.x, r.height, r.width};
    case Holding::portraitUpsideDown: return {1.0 - r.maxX(), 1.0 - r.maxY(), r.width, r.height};
    case Holding::landscapeRight: return {r.y, 1.0 - r.maxX(), r.height, r.width};
    }
    return r;
}

// With leading on the left, the edges move the opposite way to rotatedPoint: for landscapeLeft a
// top inset of 10 becomes the leading inset, while rotatedPoint sends the top edge to the right.
Insets rotatedInsets(Holding holding, Insets i)
{
    switch (holding) {
    case Holding::portrait: return i;
    case Holding::landscapeLeft: return {i.trailing, i.top, i.leading, i.bottom};
    case Holding::portraitUpsideDown: return {i.bottom, i.trailing, i.top, i.leading};
    case Holding::landscapeRight: return {i.leading, i.bottom, i.trailing, i.top};
    }
    return i;
}

std::optional<Pixels> rotatedPixels(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height,
                                    Holding holding)
{
    if (width < 1 || height < 1) return std::nullopt;
    std::int64_t pixelCount = 0;
    std::int64_t byteCount = 0;
    // Once width × height × 4 is known to fit, the offsets computed in the loops below cannot
    // overflow either.
    if (__builtin_mul_overflow(width, height, &pixelCount) || __builtin_mul_overflow(pixelCount, 4, &byteCount) ||
        static_cast<std::uint64_t>(byteCount) > std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    if (bytes.size() < static_cast<std::size_t>(byteCount)) return std::nullopt;
    // Surplus bytes survive in this case, whereas a turned image holds exactly byteCount bytes.
    if (holding == Holding::portrait) return Pixels{std::move(bytes), width, height};

    const bool landscape = isLandscape(holding);
    const std::int64_t outWidth = landscape ? height : width;
    const std::int64_t outHeight = landscape ? width : height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(byteCount), 0);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            // Where rotatedPoint sends this pixel's centre.
            std::int64_t tx = x, ty = y;
            switch (holding) {
            // In an image 3 wide and 2 high, pixel (0, 0) goes to column 2 - 1 - 0 = 1 of row 0,
            // byte offset 4 in the 2-wide output.
            case Holding::landscapeLeft: tx = height - 1 - y; ty = x; break;
            case Holding::portraitUpsideDown: tx = width - 1 - x; ty = height - 1 - y; break;
            case Holding::landscapeRight: tx = y; ty = width - 1 - x; break;
            case Holding::portrait: break;
            }
            std::memcpy(&out[static_cast<std::size_t>((ty * outWidth + tx) * 4)],
                        &bytes[static_cast<std::size_t>((y * width + x) * 4)], 4);
        }
    }
    return Pixels{std::move(out), outWidth, outHeight};
}

} // namespace velmora::ScanOrientation
