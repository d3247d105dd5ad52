#include "VelmoraVault/Scanner/ScanFocus.h"

#include <algorithm>
#include <cmath>

namespace velmora::ScanFocus {

std::optional<double> Settle::update(std::optional<double> lensPosition, bool adjusting, double now)
{
    if (adjusting) {
        anchorLens.reset();
        return std::nullopt;
    }
    const double p = lensPosition.value_or(0.0);
    double restStart = now;
    if (anchorLens && std::fabs(p - *anchorLens) <= lensTolerance) {
        restStart = restingSince;
    } else {
        anchorLens = p;
        restingSince = now;
    }
    const double elapsed = now - std::max(restStart, pointMovedAt);
    if (elapsed >= settleSeconds) return elapsed;
    return std::nullopt;
}

bool Settle::isSettled(double now) const
{
    return anchorLens.has_value() && now - std::max(restingSince, pointMovedAt) >= settleSeconds;
}

float exposureBias(std::optional<double> lensPosition, bool forceStrong)
{
    if (forceStrong) return strongBias;
    if (lensPosition && *lensPosition > nearLens) return strongBias;
    return mildBias;
}

double clippedFraction(const std::uint8_t* bytes, std::size_t byteCount, std::int64_t width, std::int64_t height,
                       std::int64_t bytesPerRow, ScanRect rect)
{
    if (bytes == nullptr || width < 1 || height < 1) return 0.0;
    std::int64_t rowBytes = 0, lastRow = 0, needed = 0;
    if (__builtin_mul_overflow(width, 4, &rowBytes) || bytesPerRow < rowBytes ||
        __builtin_mul_overflow(bytesPerRow, height - 1, &lastRow) ||
        __builtin_add_overflow(lastRow, rowBytes, &needed) || static_cast<std::uint64_t>(needed) > byteCount) {
        return 0.0;
    }
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height)) {
        return 0.0;
    }

    // Bounds are clamped as doubles first, so that a far-away rectangle never
    // reaches an integer conversion that cannot hold it.
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const auto x0 = static_cast<std::int64_t>(std::clamp(std::floor(rect.minX() * w), 0.0, w));
    const auto y0 = static_cast<std::int64_t>(std::clamp(std::floor(rect.minY() * h), 0.0, h));
    const auto x1 = static_cast<std::int64_t>(std::clamp(std::ceil(rect.maxX() * w), 0.0, w));
    const auto y1 = static_cast<std::int64_t>(std::clamp(std::ceil(rect.maxY() * h), 0.0, h));
    if (x1 <= x0 || y1 <= y0) return 0.0;

    // A weighted brightness of 254.5 or more on the 0 … 255 scale, in integers.
    constexpr std::int64_t clippedAbove = 254499;
    std::int64_t clipped = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = bytes + y * bytesPerRow;
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::uint8_t* px = row + 4 * x;
            if (299 * std::int64_t{px[0]} + 587 * std::int64_t{px[1]} + 114 * std::int64_t{px[2]} > clippedAbove) {
                ++clipped;
            }
        }
    }
    return static_cast<double>(clipped) / static_cast<double>((x1 - x0) * (y1 - y0));
}

bool mayBurst(std::int64_t burst, double now, double deadline)
{
    return deadline - now >= minRemaining && burst >= 1 && burst <= burstLimit;
}

std::int64_t budgetMillis(double now, double deadline)
{
    // A time that is not finite says nothing about the time left: the least.
    if (!std::isfinite(now) || !std::isfinite(deadline)) return minBudgetMs;
    const double left = std::floor((deadline - now) * 1000.0);
    return static_cast<std::int64_t>(
        std::clamp(left, static_cast<double>(minBudgetMs), static_cast<double>(maxBudgetMs)));
}

} // namespace velmora::ScanFocus
