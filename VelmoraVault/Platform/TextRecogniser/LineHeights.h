// How tall a line of print stands against a page's other lines: a line the
// layout drew as tall as two of them may hold two rows of print read as
// one. The recogniser keeps such a line's layout reading; the page check
// never takes what it says as read plainly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// A line at least this many times as tall as the page's middle line may
// hold two rows of print.
inline constexpr double kTwoRows = 1.75;

// A line `height` tall on a page whose middle line is `middle` tall may hold
// two rows of print. A page whose middle line has no height measures none.
inline bool asTallAsTwoRows(double height, double middle) { return middle > 0 && height >= kTwoRows * middle; }

// The heights of a page's lines, sorted once, so that each line can be
// measured against the others.
class LineHeights {
public:
    explicit LineHeights(std::vector<double> heights) : sorted_(std::move(heights))
    {
        std::sort(sorted_.begin(), sorted_.end());
    }

    // The middle height (the lower of the two middle ones where their
    // number is even) of the lines but `leftOut` of those exactly `height`
    // tall: a line measured against the page's others leaves itself out.
    // None when no line is left.
    std::optional<double> middle(double height = 0, std::size_t leftOut = 0) const
    {
        const auto [from, to] = std::equal_range(sorted_.begin(), sorted_.end(), height);
        leftOut = std::min(leftOut, static_cast<std::size_t>(to - from));
        if (leftOut == sorted_.size())
            return std::nullopt;
        // The lines left out stand together among the sorted heights, at
        // the first of those as tall: the others keep their order around
        // them.
        const std::size_t at = (sorted_.size() - leftOut - 1) / 2;
        const auto before = static_cast<std::size_t>(from - sorted_.begin());
        return sorted_[at < before ? at : at + leftOut];
    }

private:
    std::vector<double> sorted_;
};

} // namespace velmora
