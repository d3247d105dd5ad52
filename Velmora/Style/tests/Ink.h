#pragma once

#include "Velmora/Style/Baseline.h"

#include <QImage>
#include <QRect>
#include <QWidget>
#include <gtest/gtest.h>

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

// Expects two widgets inside `top` to stand on one baseline: by their
// layout, and in the drawing, where the lowest strong ink of each (words
// without descenders) ends on the same pixel row. Gives the lowest ink row
// of `a`, or -1.
inline int expectSharedBaseline(QWidget* top, const QWidget* a, const QWidget* b)
{
    const QRect ra(a->mapTo(top, QPoint(0, 0)), a->size());
    const QRect rb(b->mapTo(top, QPoint(0, 0)), b->size());
    EXPECT_NEAR(ra.top() + firstBaselineOf(a), rb.top() + firstBaselineOf(b), 1.0);
    const QImage image = top->grab().toImage();
    const int inkA = lowestInkRow(image, ra);
    const int inkB = lowestInkRow(image, rb);
    EXPECT_GE(inkA, 0);
    EXPECT_GE(inkB, 0);
    EXPECT_LE(std::abs(inkA - inkB), 1) << inkA << " against " << inkB;
    return inkA;
}

} // namespace velmora::app::test
