/*
 * Pins down how a gravity sample picks the holding, and how points, rectangles, insets and pixels
 * turn for a given holding. Fixed tables cover the choice of holding and the values attached to
 * each one. The rectangle and pixel tests then take rotatedPoint as their reference, so all three
 * must agree on the direction of every turn. The last test feeds in pixel sizes that cannot match
 * their buffer and expects an empty result. The tests share no state and can run in any order.
 */
#include "VelmoraVault/Scanner/ScanOrientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::ScanOrientation;

TEST(ScanOrientationTest, GravityChangesTheHoldingOnlyWithAClearLead)
{
    struct Case {
        const char* why;
        Holding from;
        double x, y;
        Holding to;
    };
    // The lead is the difference between the magnitudes of x and y: -0.7 against -0.4 leads by 0.3
    // and turns, -0.6 against -0.4 leads by 0.2 and does not. The rows place the margin between
    // those two values without fixing it exactly.
    const Case cases[] = {
        {"lying flat: both components below 0.45", Holding::landscapeRight, 0.3, -0.3, Holding::landscapeRight},
        {"lying flat keeps portrait too", Holding::portrait, 0.3, -0.3, Holding::portrait},
        {"a lead of 0.2 is not enough to leave portrait", Holding::portrait, -0.6, -0.4, Holding::portrait},
        {"a lead of 0.3 turns to landscape left", Holding::portrait, -0.7, -0.4, Holding::landscapeLeft},
        {"positive x turns to landscape right", Holding::portrait, 0.7, -0.4, Holding::landscapeRight},
        {"a tie never changes the holding", Holding::landscapeLeft, 0.5, 0.5, Holding::landscapeLeft},
        {"a tie never changes portrait either", Holding::portrait, 0.5, 0.5, Holding::portrait},
        {"the candidate equal to the holding stays without a lead", Holding::portraitUpsideDown, 0.5, 0.5,
         Holding::portraitUpsideDown},
        {"upside down needs the lead too", Holding::portrait, 0.1, 0.9, Holding::portraitUpsideDown},
        {"between the two landscapes the same margin applies", Holding::landscapeLeft, 0.6, 0.4,
         Holding::landscapeLeft},
        {"a sample that is not a number changes nothing", Holding::landscapeLeft,
         std::numeric_limits<double>::quiet_NaN(), -1.0, Holding::landscapeLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(nextHolding(c.from, c.x, c.y), c.to);
    }
}

TEST(ScanOrientationTest, PerHoldingValues)
{
    // The columns are tied together: offset is (turns + 1) mod 4, and angle is -90 × turns brought
    // into the range above -180 up to 180. For landscapeLeft, 3 turns give offset 0 and -270,
    // which is 90.
    struct Row {
        Holding holding;
        bool landscape;
        double angle;
        int turns, offset;
    };
    const Row rows[] = {{Holding::portrait, false, 0, 0, 1},
                        {Holding::landscapeLeft, true, 90, 3, 0},
                        {Holding::portraitUpsideDown, false, 180, 2, 3},
                        {Holding::landscapeRight, true, -90, 1, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(rawValue(r.holding));
        EXPECT_EQ(isLandscape(r.holding), r.landscape);
        EXPECT_EQ(angle(r.holding), r.angle);
        EXPECT_EQ(quarterTurns(r.holding), r.turns);
        EXPECT_EQ(offsetQuarterTurns(r.holding), r.offset);
        EXPECT_EQ(holdingFromRawValue(rawValue(r.holding)), r.holding);
    }
    // A raw value outside the known holdings must give an empty optional, not a cast to an invalid
    // enumerator.
    EXPECT_EQ(holdingFromRawValue(4), std::nullopt);
    EXPECT_EQ(holdingFromRawValue(-1), std::nullopt);
}

TEST(ScanOrientationTest, RectanglesAndInsetsTurnWithTheirPoints)
{
    const ScanRect r{0.1, 0.2, 0.3, 0.4};
    // Here (x, y) goes to (1 − y, x), so the new left side is 1 − (0.2 + 0.4) = 0.4, the new top
    // is the old x, and width and height swap.
    const ScanRect left = rotatedRect(Holding::landscapeLeft, r);
    EXPECT_DOUBLE_EQ(left.x, 0.4);
    EXPECT_DOUBLE_EQ(left.y, 0.1);
    EXPECT_DOUBLE_EQ(left.width, 0.4);
    EXPECT_DOUBLE_EQ(left.height, 0.3);
    EXPECT_EQ(rotatedRect(Holding::portrait, r), r);

    // Every turned rectangle has the turned corners of the original as its corners.
    for (const Holding h : allHoldings) {
        SCOPED_TRACE(rawValue(h));
        const ScanRect t = rotatedRect(h, r);
        // Two opposite corners are enough to fix an upright rectangle.
        for (const ScanPoint corner : {ScanPoint{r.minX(), r.minY()}, ScanPoint{r.maxX(), r.maxY()}}) {
            const ScanPoint p = rotatedPoint(h, corner);
            // A turn can make a minimum side the maximum one, so either side is accepted, with a
            // little room for rounding.
            EXPECT_TRUE(std::fabs(p.x - t.minX()) < 1e-12 || std::fabs(p.x - t.maxX()) < 1e-12);
            EXPECT_TRUE(std::fabs(p.y - t.minY()) < 1e-12 || std::fabs(p.y - t.maxY()) < 1e-12);
        }
    }

    // Four different values make each cyclic shift recognisable; the values move left by
    // quarterTurns places.
    const Insets i{1, 2, 3, 4};
    EXPECT_EQ(rotatedInsets(Holding::portrait, i), i);
    EXPECT_EQ(rotatedInsets(Holding::landscapeLeft, i), (Insets{4, 1, 2, 3}));
    EXPECT_EQ(rotatedInsets(Holding::portraitUpsideDown, i), (Insets{3, 4, 1, 2}));
    EXPECT_EQ(rotatedInsets(Holding::landscapeRight, i), (Insets{2, 3, 4, 1}));
}

TEST(ScanOrientationTest, PixelsLandWhereTheirCentresTurn)
{
    // A 3 × 2 image whose pixel n holds the bytes n, n + 10, n + 20, n + 30.
    const std::int64_t w = 3, h = 2;
    // All 24 bytes differ, so a misplaced pixel or a swapped channel shows.
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < w * h; ++n) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(n + 10 * k));
    }
    for (const Holding holding : allHoldings) {
        SCOPED_TRACE(rawValue(holding));
        const auto turned = rotatedPixels(bytes, w, h, holding);
        // The lines below dereference the result and index its bytes, so the test must stop here
        // on failure.
        ASSERT_TRUE(turned);
        ASSERT_EQ(turned->bytes.size(), bytes.size());
        EXPECT_EQ(turned->width, isLandscape(holding) ? h : w);
        EXPECT_EQ(turned->height, isLandscape(holding) ? w : h);
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                // Centres stay clear of pixel borders, where rounding could tip floor into a
                // neighbour. For landscapeLeft, pixel (0, 0) has its centre at (1/6, 1/4), which
                // turns to (3/4, 1/6); in the 2 × 3 result that is column 1, row 0, so byte 4.
                const ScanPoint p = rotatedPoint(holding, {(x + 0.5) / w, (y + 0.5) / h});
                const auto tx = static_cast<std::int64_t>(std::floor(p.x * turned->width));
                const auto ty = static_cast<std::int64_t>(std::floor(p.y * turned->height));
                const std::size_t at = static_cast<std::size_t>((ty * turned->width + tx) * 4);
                const std::size_t from = static_cast<std::size_t>((y * w + x) * 4);
                for (int k = 0; k < 4; ++k) EXPECT_EQ(turned->bytes[at + k], bytes[from + k]);
            }
        }
    }
    EXPECT_EQ(rotatedPixels(bytes, w, h, Holding::portrait)->bytes, bytes);
}

TEST(ScanOrientationTest, UnusablePixelInputGivesNothing)
{
    // Exactly 3 × 2 × 4 bytes, so the calls using this buffer can fail only on their dimensions.
    const std::vector<std::uint8_t> bytes(24, 7);
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_FALSE(rotatedPixels(std::vector<std::uint8_t>(23, 7), 3, 2, Holding::landscapeRight));
    // Portrait needs no turning, yet a buffer one byte short is still refused.
    EXPECT_FALSE(rotatedPixels(std::vector<std::uint8_t>(23, 7), 3, 2, Holding::portrait));
    EXPECT_FALSE(rotatedPixels(bytes, 0, 2, Holding::landscapeLeft));
    EXPECT_FALSE(rotatedPixels(bytes, 3, -1, Holding::landscapeLeft));
    // Three times this width exceeds the 64-bit range, so the size check must not rely on a
    // wrapped product.
    EXPECT_FALSE(rotatedPixels(bytes, huge, 3, Holding::portraitUpsideDown));
    EXPECT_FALSE(rotatedPixels(bytes, huge / 4 + 1, 1, Holding::portraitUpsideDown));
}

} } // namespace
