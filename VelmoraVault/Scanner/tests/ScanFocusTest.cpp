/*
 * Checks the timing and measuring rules behind scan focusing. Settle is the type with state: it
 * takes lens samples with rising times, keeps an anchor position, and reports a rest once the lens
 * has stayed near it long enough. The other tests call plain functions for exposure bias,
 * blown-out pixels, bursts and decoding budgets. Times are passed in as seconds, so nothing waits
 * or reads a clock.
 */
#include "VelmoraVault/Scanner/ScanFocus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::ScanFocus;

TEST(ScanFocusTest, SettlesAfterAQuarterSecondAtRestAroundTheAnchor)
{
    Settle settle;
    EXPECT_FALSE(settle.update(0.50, false, 10.0)); // the anchor is set
    // 0.515 and 0.485 are each within 0.02 of the anchor 0.50, though 0.03 apart, so the rest runs
    // on from 10.0: 0.2 s is too short, 0.3 s is enough.
    EXPECT_FALSE(settle.update(0.515, false, 10.2));
    EXPECT_FALSE(settle.isSettled(10.2));
    const auto settled = settle.update(0.485, false, 10.3);
    ASSERT_TRUE(settled);
    EXPECT_NEAR(*settled, 0.3, 1e-9);
    EXPECT_TRUE(settle.isSettled(10.3));
    EXPECT_EQ(settle.anchorLens, 0.50);

    // A slow drift is measured from the anchor, not the last sample: 0.52 + a
    // little restarts the rest.
    EXPECT_FALSE(settle.update(0.5201, false, 10.4));
    EXPECT_EQ(settle.anchorLens, 0.5201);
    // The rest now counts from 10.4, when the new anchor was taken. value_or(0) turns an unsettled
    // answer into a failed comparison instead of an empty access.
    EXPECT_NEAR(settle.update(0.53, false, 10.7).value_or(0), 0.3, 1e-9);
}

TEST(ScanFocusTest, AdjustingAndMovingThePointRestartTheRest)
{
    Settle settle;
    settle.update(0.4, false, 1.0);
    ASSERT_TRUE(settle.update(0.4, false, 1.5));

    // Moving the focus point delays settling even though the lens never moved.
    settle.pointMovedAt = 1.5;
    // Rest is counted from the later of the anchor time and pointMovedAt. From 1.5, the times 1.6
    // and 1.7 fall short, and 1.75 reaches exactly the quarter second, which suffices.
    EXPECT_FALSE(settle.update(0.4, false, 1.6));
    EXPECT_FALSE(settle.isSettled(1.7));
    EXPECT_NEAR(settle.update(0.4, false, 1.75).value_or(0), 0.25, 1e-9);

    // An adjusting frame clears the anchor; the next frame starts a new rest.
    EXPECT_FALSE(settle.update(0.4, true, 2.0));
    EXPECT_FALSE(settle.anchorLens);
    EXPECT_FALSE(settle.isSettled(5.0));
    EXPECT_FALSE(settle.update(0.4, false, 2.1));
    EXPECT_TRUE(settle.update(0.4, false, 2.35));

    // No lens position counts as 0.
    Settle unknown;
    unknown.update(std::nullopt, false, 0.0);
    EXPECT_EQ(unknown.anchorLens, 0.0);
    EXPECT_TRUE(unknown.update(0.01, false, 0.25));
}

TEST(ScanFocusTest, ExposureBias)
{
    // The limit of 0.02 still belongs to the milder bias. A missing fraction counts as unclipped,
    // and the flag forces the stronger bias even with nothing clipped.
    EXPECT_EQ(exposureBias(0.02, false), -0.5f);
    EXPECT_EQ(exposureBias(0.021, false), -1.0f);
    EXPECT_EQ(exposureBias(std::nullopt, false), -0.5f);
    EXPECT_EQ(exposureBias(0.0, true), -1.0f);
}

TEST(ScanFocusTest, ClippedFractionCountsBlownOutPixelsOfTheRegion)
{
    // 4 × 2 pixels with rows padded to 20 bytes; the padding is white and must not count.
    const std::int64_t w = 4, h = 2, row = 20;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(row * h), 255);
    const auto set = [&](int x, int y, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
        std::uint8_t* p = &px[static_cast<std::size_t>(y * row + 4 * x)];
        p[0] = b0, p[1] = b1, p[2] = b2, p[3] = 0;
    };
    set(0, 0, 255, 255, 251); // 254.544: clipped
    set(1, 0, 251, 255, 255); // 254.004: not clipped, the weights follow memory order
    set(2, 0, 255, 255, 255);
    set(3, 0, 0, 0, 0);
    for (int x = 0; x < 4; ++x) set(x, 1, 10, 10, 10);

    struct Case {
        const char* why;
        ScanRect rect;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The clipped pixels are (0,0) and (2,0). The rectangle from 0.1 to 0.3 spans x 0.4 to 1.2 and
    // y 0.2 to 0.6 in pixels, so it takes pixels 0 and 1 of the top row, one of them clipped: 0.5.
    const Case cases[] = {
        {"the whole image", {0, 0, 1, 1}, 2.0 / 8.0},
        {"the top row only", {0, 0, 1, 0.5}, 2.0 / 4.0},
        {"one clipped pixel", {0, 0, 0.25, 0.5}, 1.0},
        {"one pixel just below", {0.25, 0, 0.25, 0.5}, 0.0},
        {"a rectangle reaching outside is cut to the image", {-1, -1, 1.5, 1.5}, 2.0 / 4.0},
        {"fractional edges take every touched pixel", {0.1, 0.1, 0.2, 0.2}, 2.0 / 4.0},
        {"zero width", {0.5, 0, 0, 1}, 0.0},
        {"entirely outside", {2, 2, 1, 1}, 0.0},
        {"not finite", {nan, 0, 1, 1}, 0.0},
        {"infinitely large", {0, 0, std::numeric_limits<double>::infinity(), 1}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(clippedFraction(px.data(), px.size(), w, h, row, c.rect), c.expected);
    }

    // Unusable sizes give 0; the last row need not be padded.
    const ScanRect all{0, 0, 1, 1};
    EXPECT_EQ(clippedFraction(px.data(), px.size(), 0, h, row, all), 0.0);
    // A row needs 4 × 4 = 16 bytes, so 15 is refused. The buffer needs one full row plus the last
    // row's pixels, 20 + 16 = 36 bytes: 35 fails and 36 passes.
    EXPECT_EQ(clippedFraction(px.data(), px.size(), w, h, 15, all), 0.0);
    EXPECT_EQ(clippedFraction(px.data(), static_cast<std::size_t>(row + 4 * w - 1), w, h, row, all), 0.0);
    EXPECT_EQ(clippedFraction(px.data(), static_cast<std::size_t>(row + 4 * w), w, h, row, all), 0.25);
    EXPECT_EQ(clippedFraction(px.data(), px.size(), w, std::numeric_limits<std::int64_t>::max(), row, all), 0.0);
}

TEST(ScanFocusTest, BurstsAndDecodingBudgets)
{
    // A burst needs a count of 1 or 2 and at least 1.2 s between the two times, the limit
    // included.
    EXPECT_TRUE(mayBurst(2, 0.0, 1.2));
    EXPECT_TRUE(mayBurst(1, 0.0, 5.0));
    EXPECT_FALSE(mayBurst(3, 0.0, 5.0));
    EXPECT_FALSE(mayBurst(0, 0.0, 5.0));
    EXPECT_FALSE(mayBurst(1, 0.0, 1.19));

    struct Case {
        double left;
        std::int64_t millis;
    };
    // The remaining time is turned into milliseconds and held between 400 and 1000: 0.25 s gives
    // 250, raised to 400, and 0.7004 s loses its fraction to give 700.
    for (const Case c : {Case{0.25, 400}, Case{5, 1000}, Case{0.7004, 700}, Case{-3, 400}, Case{1.0, 1000}}) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(budgetMillis(0.0, c.left), c.millis);
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Endless time gets the lower bound, not the upper one, as does any other non-finite input
    // tried here.
    EXPECT_EQ(budgetMillis(0.0, inf), 400);
    EXPECT_EQ(budgetMillis(-inf, 1.0), 400);
    EXPECT_EQ(budgetMillis(std::numeric_limits<double>::quiet_NaN(), 1.0), 400);
}

} } // namespace
