#include "VelmoraVault/Scanner/ScanReach.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::ScanReach;

namespace {

// With a 1140-pixel-wide frame every span and size below comes out exactly;
// the image has the frame's own aspect ratio, so boxes are used unchanged.
constexpr ScanSize frame{1140, 855};
constexpr ScanSize image{4, 3};

// A box whose long side is horizontal: its height stays small.
ScanRect across(double x, double width, double y = 0.45, double height = 0.1) { return {x, y, width, height}; }

Reading wide(ScanRect box, std::optional<double> lens = std::nullopt, Thresholds t = Thresholds::standard,
             bool teleAvailable = false, Latch latch = Latch::cleared)
{
    return read(box, image, frame, Lens::wide, teleAvailable, lens, latch, t);
}

} // namespace

TEST(ScanReachTest, BoundariesOfTheWordAndTheVerdict)
{
    // Thresholds chosen so that the boundary boxes below land on them exactly.
    const Thresholds small{300, 600, 200, 400};
    const double spanPoint7 = 0.7979999999999999;   // long side of a card of span exactly 0.7
    const double atHold = 0.3;                      // card of exactly 300 pixels
    const double atMin = 0.19999999999999998;       // card of exactly 200 pixels

    struct Case {
        const char* why;
        Reading reading;
        Word word;
        bool ready;
    };
    const Case cases[] = {
        {"at the long-axis edge a span of exactly 0.7 is too large", wide(across(0.0, spanPoint7)), Word::moveBack,
         false},
        {"just below 0.7 at the long-axis edge the card only runs off", wide(across(0.0, 0.7978)),
         Word::edge, false},
        {"a card exactly at the hold size is held still", wide(across(0.3, atHold), std::nullopt, small),
         Word::holdStill, true},
        {"a card exactly at the minimum is readable but should come closer", wide(across(0.3, atMin), std::nullopt, small),
         Word::closer, true},
        {"just below the minimum it is too far", wide(across(0.3, std::nextafter(atMin, 0.0)), std::nullopt, small),
         Word::tooFar, false},
        {"a lens at exactly 0.02 is focused at its nearest, whatever the size", wide(across(0.3, atHold), 0.02, small),
         Word::tooClose, false},
        {"a lens just beyond 0.02 judges the size", wide(across(0.3, atHold), 0.021, small), Word::holdStill, true},
        {"a left side at exactly 0.004 touches the edge", wide(across(0.004, 0.4)), Word::edge, false},
        {"a right side at exactly 0.996 touches the edge", wide(across(0.5, 0.496)), Word::edge, false},
        {"sides just inside do not touch", wide(across(0.0041, 0.4)), Word::tooFar, false},
        {"a landscape card on the top edge is not off its long side", wide(ScanRect{0.3, 0.0, 0.5, 0.2}),
         Word::tooFar, false},
        {"equal pixel width and height count as a horizontal long axis",
         read(ScanRect{0.0, 0.3, 0.3, 0.4}, image, frame, Lens::wide, false, std::nullopt, Latch::cleared,
              Thresholds::standard),
         Word::edge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.reading.word, c.word);
        EXPECT_EQ(c.reading.ready, c.ready);
        EXPECT_EQ(c.reading.lens, Lens::wide);
    }
    EXPECT_EQ(wide(across(0.0, spanPoint7)).span, 0.7);
    EXPECT_EQ(wide(across(0.3, atHold)).cardPixels, 300.0);
    EXPECT_EQ(wide(across(0.3, atMin)).cardPixels, 200.0);
    EXPECT_FALSE(wide(ScanRect{0.3, 0.0, 0.5, 0.2}).touchesEdge);
    EXPECT_TRUE(wide(across(0.004, 0.4)).touchesEdge);
}

TEST(ScanReachTest, ALandscapeCardOnTheTopEdgeIsReadyOnWideButOutgrowsTele)
{
    const ScanRect box{0.2, 0.0, 0.7, 0.2}; // 798 × 171 pixels: 700 pixel card, top edge only
    const Thresholds small{300, 600, 200, 400};
    const Reading onWide = read(box, image, frame, Lens::wide, false, std::nullopt, Latch::cleared, small);
    EXPECT_EQ(onWide.word, Word::holdStill);
    EXPECT_TRUE(onWide.ready);
    EXPECT_FALSE(onWide.touchesEdge);

    const Reading onTele = read(box, image, frame, Lens::tele, true, std::nullopt, Latch::cleared, small);
    EXPECT_EQ(onTele.lens, Lens::wide);
    EXPECT_DOUBLE_EQ(onTele.cardPixels, 350.0);
    EXPECT_FALSE(onTele.ready);
}

TEST(ScanReachTest, SpanAboveNinetyPercentMovesBack)
{
    // Only a reading that has just left the tele lens reports a span this
    // large away from the long-axis edge rule: its measured span is halved.
    const double span1Point8 = 2.0519999999999996; // box of a card of span exactly 1.8
    const Reading exact = read(across(-0.5, span1Point8), image, frame, Lens::tele, true, 0.5, Latch::cleared,
                               Thresholds::standard);
    ASSERT_EQ(exact.span, 0.9);
    EXPECT_EQ(exact.lens, Lens::wide);
    EXPECT_EQ(exact.word, Word::closer); // 1026 pixels: above the minimum, below the hold size

    const Reading more = read(across(-0.5, std::nextafter(span1Point8, 3.0)), image, frame, Lens::tele, true, 0.5,
                              Latch::cleared, Thresholds::standard);
    EXPECT_GT(more.span, 0.9);
    EXPECT_EQ(more.word, Word::moveBack);
    EXPECT_FALSE(more.ready);
}

TEST(ScanReachTest, NoBoxPassesLensAndLatchThrough)
{
    const Latch latch{true, 0.4, 900};
    const Reading r = read(std::nullopt, image, frame, Lens::tele, true, 0.6, latch, Thresholds::standard);
    EXPECT_EQ(r, (Reading{Word::nothing, Lens::tele, 0, 0, false, false, latch}));
}

TEST(ScanReachTest, WideOnlyCameraNeverSwitchesNorLatchesNorSaysCentre)
{
    for (double x = 0.0; x < 0.9; x += 0.05) {
        for (double width = 0.05; width < 1.2; width += 0.05) {
            const Reading r = wide(across(x, width, 0.2, 0.3));
            ASSERT_EQ(r.lens, Lens::wide);
            ASSERT_EQ(r.latch, Latch::cleared);
            ASSERT_NE(r.word, Word::centre);
            ASSERT_NE(r.word, Word::tooClose);
        }
    }
}

TEST(ScanReachTest, WideSwitchesToTeleWhenTwiceTheSpanFits)
{
    // Span exactly 0.4: twice it is 0.8, which still fits; the box lies within 0.26 … 0.74.
    const Reading fits = wide(across(0.272, 0.456, 0.45, 0.1), std::nullopt, Thresholds::standard, true);
    EXPECT_EQ(fits.lens, Lens::tele);
    EXPECT_EQ(fits.span, 0.8);
    EXPECT_FALSE(fits.ready);
    EXPECT_EQ(fits.latch, Latch::cleared);

    const Reading tooBig = wide(across(0.271, 0.4561, 0.45, 0.1), std::nullopt, Thresholds::standard, true);
    EXPECT_EQ(tooBig.lens, Lens::wide);

    // Span 0.35 centred: doubled to 0.7 and judged against the tele thresholds.
    const Reading doubled = wide(across(0.3005, 0.399), std::nullopt, Thresholds{300, 600, 200, 400}, true);
    EXPECT_EQ(doubled.lens, Lens::tele);
    EXPECT_DOUBLE_EQ(doubled.span, 0.7);
    EXPECT_DOUBLE_EQ(doubled.cardPixels, 798.0);
    EXPECT_EQ(doubled.word, Word::holdStill); // 798 ≥ the tele hold of 600, the wide hold being 300
}

TEST(ScanReachTest, OffCentreSmallCardAsksToCentreUnlessAlreadyLargeEnough)
{
    // Span 0.3 at x 0.1: away from the edges but outside 0.26 … 0.74.
    const ScanRect box = across(0.1, 0.342);
    EXPECT_EQ(wide(box, std::nullopt, Thresholds::standard, true).word, Word::centre);
    EXPECT_EQ(wide(box, std::nullopt, Thresholds{300, 600, 200, 400}, true).word, Word::holdStill);
    EXPECT_EQ(wide(box, std::nullopt, Thresholds::standard, false).word, Word::tooFar);
}

TEST(ScanReachTest, TeleOutgrownNearTheEdgeWithoutLatching)
{
    // Span 0.69 touching the left edge.
    const Reading r = read(across(0.0, 0.7866), image, frame, Lens::tele, true, 0.5, Latch::cleared,
                           Thresholds::standard);
    EXPECT_EQ(r.lens, Lens::wide);
    EXPECT_DOUBLE_EQ(r.span, 0.345);
    EXPECT_DOUBLE_EQ(r.cardPixels, 393.3);
    EXPECT_EQ(r.latch, Latch::cleared);
    EXPECT_FALSE(r.ready);
}

TEST(ScanReachTest, OutgrownTeleLatchesTheHalvedSizeUntilTheLensMovesBack)
{
    // Span 0.95 on tele with the lens at 0.5.
    const Reading outgrown = read(across(-0.04, 1.083), image, frame, Lens::tele, true, 0.5, Latch::cleared,
                                  Thresholds::standard);
    EXPECT_EQ(outgrown.lens, Lens::wide);
    EXPECT_DOUBLE_EQ(outgrown.span, 0.475);
    EXPECT_DOUBLE_EQ(outgrown.cardPixels, 541.5);
    EXPECT_EQ(outgrown.latch, (Latch{true, 0.5, outgrown.cardPixels}));

    // A smaller card, centred and fitting tele: the latch keeps wide and the floor.
    const ScanRect smaller = across(0.35, 0.285); // span 0.25, 285 pixels
    const Reading held = wide(smaller, 0.52, Thresholds::standard, true, outgrown.latch);
    EXPECT_EQ(held.lens, Lens::wide);
    EXPECT_DOUBLE_EQ(held.cardPixels, 541.5);
    EXPECT_DOUBLE_EQ(held.span, 0.25);
    EXPECT_EQ(held.latch, outgrown.latch);

    // Without a lens position the latch is never released.
    EXPECT_EQ(wide(smaller, std::nullopt, Thresholds::standard, true, held.latch).lens, Lens::wide);

    // The lens has grown by 0.03: released, and the card goes to tele.
    const Reading released = wide(smaller, 0.53, Thresholds::standard, true, held.latch);
    EXPECT_EQ(released.lens, Lens::tele);
    EXPECT_DOUBLE_EQ(released.cardPixels, 570.0);
    EXPECT_EQ(released.latch, Latch::cleared);
}

TEST(ScanReachTest, AHeldLatchIgnoresEdgeBoxesAndRaisesItsFloor)
{
    const Latch latch{true, 0.5, 400};
    // An edge box measures only part of the card: the floor stays.
    const Reading onEdge = wide(across(0.0, 0.57), 0.5, Thresholds::standard, true, latch);
    EXPECT_DOUBLE_EQ(onEdge.cardPixels, 570.0);
    EXPECT_EQ(onEdge.latch, latch);
    // A larger card inside the frame raises it.
    const Reading larger = wide(across(0.2, 0.57), 0.5, Thresholds::standard, true, latch);
    EXPECT_EQ(larger.latch, (Latch{true, 0.5, 570.0}));
}

TEST(ScanReachTest, BoxesMapFromTheImageIntoTheFrame)
{
    // A 16:9 image in a 4:3 frame fills the width and leaves bands above and below.
    const ScanRect wider = frameRect({0.0, 0.0, 1.0, 1.0}, {16, 9}, {4, 3});
    EXPECT_DOUBLE_EQ(wider.x, 0.0);
    EXPECT_DOUBLE_EQ(wider.height, 0.75);
    EXPECT_DOUBLE_EQ(wider.y, 0.125);
    // A square image in a 4:3 frame fills the height.
    const ScanRect narrower = frameRect({0.5, 0.5, 0.5, 0.5}, {1, 1}, {4, 3});
    EXPECT_DOUBLE_EQ(narrower.x, 0.125 + 0.75 * 0.5);
    EXPECT_DOUBLE_EQ(narrower.width, 0.375);
    EXPECT_DOUBLE_EQ(narrower.y, 0.5);
}

TEST(ScanReachTest, ThresholdsScaleWithTheFrameWidth)
{
    const Thresholds t = Thresholds::forFrameWidth(1920);
    EXPECT_NEAR(t.holdPixelsWide, 571.43, 0.005);
    EXPECT_NEAR(t.holdPixelsTele, 857.14, 0.005);
    EXPECT_NEAR(t.minPixelsWide, 452.38, 0.005);
    EXPECT_NEAR(t.minPixelsTele, 476.19, 0.005);
    EXPECT_EQ(Thresholds::forFrameWidth(4032), Thresholds::standard);
}

TEST(ScanReachTest, RawValues)
{
    for (const Word word : allWords) EXPECT_EQ(wordFromRawValue(rawValue(word)), word);
    EXPECT_EQ(rawValue(Word::holdStill), "holdStill");
    EXPECT_EQ(wordFromRawValue("HoldStill"), std::nullopt);
    EXPECT_EQ(lensFromRawValue(2), Lens::tele);
    EXPECT_EQ(lensFromRawValue(3), std::nullopt);
}

} } // namespace
