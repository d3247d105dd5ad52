#pragma once

#include "VelmoraVault/Scanner/ScanGeometry.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

// Focus and exposure policy for a camera that reports its focus lens and lets
// the program steer exposure: when the focus has rested long enough for a
// still, which exposure bias to ask for, how much of a region is blown out,
// and how a burst of stills spends its time.
namespace velmora::ScanFocus {

inline constexpr double lensTolerance = 0.02; // lens movement that still counts as resting
inline constexpr double settleSeconds = 0.25; // rest time after which the focus is settled
inline constexpr float mildBias = -0.5f;      // EV, lens at its nearest or unknown
inline constexpr float strongBias = -1.0f;    // EV, otherwise or when asked for
inline constexpr double nearLens = 0.02;      // at or below: the mild bias
inline constexpr int burstLimit = 2;          // highest burst number that may take one more picture
inline constexpr double minRemaining = 1.2;   // seconds needed before the deadline for one more picture
inline constexpr std::int64_t minBudgetMs = 400;
inline constexpr std::int64_t maxBudgetMs = 1000;

// Owned and updated by the camera code, once per frame. Times are seconds on
// the caller's monotonic clock.
struct Settle {
    std::optional<double> anchorLens; // where the lens was last found at rest
    double restingSince = 0.0;
    // A focus point never moved does not delay settling.
    double pointMovedAt = -std::numeric_limits<double>::infinity();

    // The settled time in seconds once it reaches settleSeconds. An absent
    // lens position counts as 0. Rest is measured against the anchor, so a
    // slow drift of more than the tolerance restarts it.
    std::optional<double> update(std::optional<double> lensPosition, bool adjusting, double now);
    bool isSettled(double now) const;

    friend bool operator==(const Settle&, const Settle&) = default;
};

float exposureBias(std::optional<double> lensPosition, bool forceStrong);

// The share (0 … 1) of the normalised rectangle's pixels that are clipped
// white in a 4-byte-per-pixel image; the fourth byte is ignored. 0 for
// unusable input (sizes, too few bytes, a rectangle outside the image or not
// finite).
double clippedFraction(const std::uint8_t* bytes, std::size_t byteCount, std::int64_t width, std::int64_t height,
                       std::int64_t bytesPerRow, ScanRect rect);

// One more picture of a burst (numbered from 1) may be taken.
bool mayBurst(std::int64_t burst, double now, double deadline);

// The decoding time one picture may spend: the time left, within 400 … 1000
// milliseconds (400 when the times are not finite).
std::int64_t budgetMillis(double now, double deadline);

} // namespace velmora::ScanFocus
