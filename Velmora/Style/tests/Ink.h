#pragma once

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace velmora::app::test {

// The lowest pixel row inside `region` that holds strong ink: a pixel whose
// gray differs from the region's commonest gray by more than half of the
// largest difference there, so that faint antialiased overshoot below a
// round letter does not count. -1 when the region holds no ink.
inline int lowestInkRow(const QImage& image, const QRect& region)
{
    const QRect area = region.intersected(image.rect());
    std::map<int, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[qGray(image.pixel(x, y))];
        }
    }
    if (counts.empty()) {
        return -1;
    }
    const int ground =
        std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })->first;
    int strongest = 0;
    for (const auto& [gray, count] : counts) {
        strongest = std::max(strongest, std::abs(gray - ground));
    }
    if (strongest == 0) {
        return -1;
    }
    for (int y = area.bottom(); y >= area.top(); --y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (2 * std::abs(qGray(image.pixel(x, y)) - ground) > strongest) {
                return y;
            }
        }
    }
    return -1;
}

} // namespace velmora::app::test
