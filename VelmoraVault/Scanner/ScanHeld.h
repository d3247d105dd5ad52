#pragma once

#include "VelmoraVault/Scanner/ScanGeometry.h"

#include <cstdint>
#include <optional>

// Where the captured still is drawn while it is being decoded: zoomed so that
// the card sits in the middle of the view at a bounded zoom.
namespace velmora::ScanHeld {

// Share of the view left free on each side of the card.
inline constexpr double cardMargin = 0.08;
// Never drawn larger than this many times the scale that just covers the view.
inline constexpr double maxZoom = 4.0;

// The decoder's card box in still pixels, normalised to the still. Nothing
// when the box or the still is empty. x and y may be negative.
std::optional<ScanRect> cardRect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                 std::int64_t stillWidth, std::int64_t stillHeight);

// The rectangle, in view coordinates, at which the whole still of `stillSize`
// pixels is drawn inside `view`; the empty rectangle for empty sizes.
ScanRect imageRect(const std::optional<ScanRect>& card, ScanSize stillSize, ScanRect view);

} // namespace velmora::ScanHeld
