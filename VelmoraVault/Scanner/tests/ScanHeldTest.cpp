/*
 * Checks the geometry for showing a held still: cardRect() turns a pixel box into fractions of the
 * still, and imageRect() uses such a fraction to place the whole still so that the card is
 * enlarged in the view. Both are called with plain numbers, and expectRect() compares the results.
 */
#include "VelmoraVault/Scanner/ScanHeld.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

void expectRect(const ScanRect& actual, const ScanRect& expected)
{
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

} // namespace

TEST(ScanHeldTest, CardRectNormalisesThePixelBox)
{
    // -5/200, 30/120, 100/200 and 60/120 give the four fractions. The negative origin is kept
    // rather than cut to the still; only an empty box or still gives no result.
    expectRect(*ScanHeld::cardRect(-5, 30, 100, 60, 200, 120), {-0.025, 0.25, 0.5, 0.5});
    EXPECT_FALSE(ScanHeld::cardRect(10, 10, 0, 60, 200, 120));
    EXPECT_FALSE(ScanHeld::cardRect(10, 10, 50, 0, 200, 120));
    EXPECT_FALSE(ScanHeld::cardRect(10, 10, 50, 60, 0, 120));
    EXPECT_FALSE(ScanHeld::cardRect(10, 10, 50, 60, 200, 0));
}

TEST(ScanHeldTest, ImageRectZoomsOntoTheCardWithinBounds)
{
    const ScanSize still{800, 600};
    const ScanRect view{0, 0, 400, 300}; // the still's aspect ratio: fill = 0.5
    struct Case {
        const char* why;
        std::optional<ScanRect> card;
        ScanRect view;
        ScanRect expected;
    };
    // For the tiny card the scale stops at 4 × 0.5 = 2, making the still 1600 × 1200. The card's
    // centre, 0.505 × 1600 = 808, goes to the view's centre, 200, so x is -608. For the left-edge
    // card the same sum gives 200 - 80 = 120, which would leave a gap, so x is held at 0.
    const Case cases[] = {
        {"no card: the still covers the view, centred", std::nullopt, ScanRect{10, 20, 400, 200},
         ScanRect{10, -30, 400, 300}},
        {"an empty card counts as none", ScanRect{0.2, 0.2, 0, 0.1}, ScanRect{10, 20, 400, 200},
         ScanRect{10, -30, 400, 300}},
        {"a card covering the still is drawn at 0.84 × fill, centred and not clamped", ScanRect{0, 0, 1, 1}, view,
         ScanRect{32, 24, 336, 252}},
        {"a tiny card stops at four times fill", ScanRect{0.5, 0.5, 0.01, 0.01}, view,
         ScanRect{-608, -456, 1600, 1200}},
        {"a card at the still's left edge is kept against the view's left side", ScanRect{0.0, 0.4, 0.1, 0.2}, view,
         ScanRect{0, -450, 1600, 1200}},
        {"a card at the still's bottom right is kept against the view's far sides", ScanRect{0.9, 0.8, 0.1, 0.2},
         view, ScanRect{-1200, -900, 1600, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectRect(ScanHeld::imageRect(c.card, still, c.view), c.expected);
    }
}

TEST(ScanHeldTest, EmptySizesGiveTheEmptyRectangle)
{
    const ScanRect card{0.1, 0.1, 0.5, 0.5};
    // One size that is zero or negative, in the still or the view, is enough for the empty
    // rectangle, with or without a card.
    EXPECT_EQ(ScanHeld::imageRect(card, {0, 600}, {0, 0, 400, 300}), ScanRect{});
    EXPECT_EQ(ScanHeld::imageRect(card, {800, -1}, {0, 0, 400, 300}), ScanRect{});
    EXPECT_EQ(ScanHeld::imageRect(card, {800, 600}, {0, 0, 0, 300}), ScanRect{});
    EXPECT_EQ(ScanHeld::imageRect(std::nullopt, {800, 600}, {0, 0, 400, -3}), ScanRect{});
}

} } // namespace
