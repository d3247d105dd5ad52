#pragma once

#include "VelmoraVault/Scanner/ScanGeometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// How the camera is being held, decided from the gravity vector with
// hysteresis, and the quarter turns of points, rectangles, insets and
// 4-byte-per-pixel images that follow from it.
namespace velmora::ScanOrientation {

enum class Holding { portrait = 0, landscapeLeft = 1, portraitUpsideDown = 2, landscapeRight = 3 };
inline constexpr std::array<Holding, 4> allHoldings{Holding::portrait, Holding::landscapeLeft,
                                                    Holding::portraitUpsideDown, Holding::landscapeRight};
inline constexpr int rawValue(Holding holding) { return static_cast<int>(holding); }
std::optional<Holding> holdingFromRawValue(int raw);

bool isLandscape(Holding holding);
// Degrees: 0, 90, 180, −90.
double angle(Holding holding);
// Counter-clockwise quarter turns the point, rectangle and pixel turns apply
// (3 is one clockwise quarter turn).
int quarterTurns(Holding holding);
// quarterTurns plus one counter-clockwise quarter turn, modulo 4.
int offsetQuarterTurns(Holding holding);

struct Insets {
    double top = 0.0;
    double leading = 0.0;
    double bottom = 0.0;
    double trailing = 0.0;
    friend bool operator==(const Insets&, const Insets&) = default;
};

// The holding after one gravity sample (components in units of g on the
// device's axes). A device lying nearly flat, or one held near a diagonal,
// keeps its holding.
Holding nextHolding(Holding current, double gravityX, double gravityY);

// A normalised point or rectangle (y growing downwards) turned by the
// holding's quarterTurns.
ScanPoint rotatedPoint(Holding holding, ScanPoint point);
ScanRect rotatedRect(Holding holding, ScanRect rect);
Insets rotatedInsets(Holding holding, Insets insets);

struct Pixels {
    std::vector<std::uint8_t> bytes; // 4 bytes per pixel, rows packed
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

// A 4-byte-per-pixel image turned by the holding's quarterTurns, each pixel
// landing where rotatedPoint sends its centre. Nothing when a size is below 1,
// the byte count overflows, or `bytes` holds fewer than width × height × 4.
// For portrait the bytes come back as given (move them in to avoid a copy).
std::optional<Pixels> rotatedPixels(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height,
                                    Holding holding);

} // namespace velmora::ScanOrientation
