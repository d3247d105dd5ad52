/*
 * Checks how traces and scan cards are scaled, cropped and placed on a sheet. Each group is built
 * in two forms, SVG markup and an ink tree, and the tests compare both so that they cannot drift
 * apart. The geometry tests share one mark with round dimensions, which keeps the scales at simple
 * values such as 0.1. The last test goes through a whole sheet, where a card that cannot be read
 * or does not fit must be refused without leaving anything behind.
 */
#include "VelmoraHome/Artefacts/Artefact.h"
#include "VelmoraHome/Artefacts/ArtefactSheet.h"
#include "VelmoraHome/Artefacts/PlacedGroups.h"

#include "EngineMark.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// A trace whose view box is 1000 × 100 quarter units and a card whose view
// box is (0, 0, 100, 10).
ArtefactMark wideMark()
{
    ScanCardRecord card;
    card.tracePath = "M0 0 L100 10";
    card.anchorPaths = {"M0 0 L4 0 L2 4 L0 0"};
    card.checkPaths = {"M10 0 L14 0 L12 4 L10 0"};
    card.cornerPaths = {"M0 0 L0 2"};
    card.viewBox = {0, 0, 100, 10};
    // Trace coordinates are divided by four and given a margin of 32 on each side: 3744 / 4 + 64 =
    // 1000 wide and 144 / 4 + 64 = 100 high.
    return ArtefactMark("0123456789abcdef", "M0 0 L3744 144", card);
}

// Throws std::bad_variant_access if the ink is not a group. The reference points into the
// argument, so the ink must outlive it.
const Ink::Group& groupOf(const Ink& ink) { return std::get<Ink::Group>(ink.value); }

} // namespace

TEST(PlacedGroupsTest, QuietBoxAndPageFit)
{
    // The margin is a share of each side's own length: 0.15 × 100 = 15 left and right, 0.15 × 10 =
    // 1.5 above and below, so 100 × 10 grows to 130 × 13.
    EXPECT_EQ(quietBox({0, 0, 100, 10}, 0.15), (SheetBox{-15, -1.5, 130, 13}));
    const SheetBox page{0, 0, 100, 50};
    // A card of 10 × 10 at (1.5, 1.5): its border runs exactly to the page's
    // corner, within the tolerance.
    EXPECT_TRUE(fitsWithQuietMargin(page, {1.5, 1.5, 10, 10}, 0.15));
    // These two rows bracket the tolerance: an overshoot of 0.0000009 is forgiven and one of
    // 0.00001 is not.
    EXPECT_TRUE(fitsWithQuietMargin(page, {1.5 - 0.0000009, 1.5, 10, 10}, 0.15));
    EXPECT_FALSE(fitsWithQuietMargin(page, {1.5 - 0.00001, 1.5, 10, 10}, 0.15));
    // The same limit at the far corner: 88.5 + 10 + 1.5 = 100 and 38.5 + 10 + 1.5 = 50.
    EXPECT_TRUE(fitsWithQuietMargin(page, {88.5, 38.5, 10, 10}, 0.15));
    EXPECT_FALSE(fitsWithQuietMargin(page, {88.5, 38.50001, 10, 10}, 0.15));
}

TEST(PlacedGroupsTest, TraceIsCroppedToItsMiddleOnlyWhenTooWide)
{
    const ArtefactMark mark = wideMark();
    ASSERT_EQ(mark.traceViewBox, (std::array<std::int64_t, 4>{-32, -32, 1000, 100}));

    // At most 8.5 times the height of 100 may show, so 850 of the 1000 units stay and 75 go from
    // each end. The shown part therefore starts at -32 + 75 = 43, and 85 over 850 units is a scale
    // of 0.1.
    const TraceGroup cropped = TraceGroup::make(mark, Plate::phosphor, 8.5, 10, 20, 85, 0.075);
    EXPECT_TRUE(cropped.cropped);
    EXPECT_DOUBLE_EQ(cropped.height, 10); // 850 units shown over 85
    EXPECT_EQ(cropped.markup,
              "<svg x=\"10\" y=\"20\" width=\"85\" height=\"10\" viewBox=\"43 -32 850 100\" overflow=\"hidden\">"
              "<path d=\"M0 0 L936 36\" fill=\"none\" stroke=\"#8FE3D0\" stroke-width=\"7.50\" "
              "stroke-linejoin=\"miter\" stroke-miterlimit=\"5\" stroke-linecap=\"butt\"/></svg>");
    const Ink::Group& clipped = groupOf(cropped.ink);
    // The clip frame is in sheet coordinates, not in the units of the trace, so it equals the
    // placed rectangle.
    EXPECT_EQ(clipped.clip, (Ink::Frame{10, 20, 85, 10}));
    // A trace point lands at x + s·(p.x − cx): the crop's left edge on x.
    const Ink::Point left = clipped.transform.apply({43, -32});
    EXPECT_DOUBLE_EQ(left.x, 10);
    EXPECT_DOUBLE_EQ(left.y, 20);

    // Without a limit the trace is never cropped, whatever its shape. The scale is 100 / 1000, and
    // the inner translation moves the view box's corner from (-32, -32) to the origin before
    // scaling.
    const TraceGroup whole = TraceGroup::make(mark, Plate::phosphor, std::nullopt, 10, 20, 100, 0.075);
    EXPECT_FALSE(whole.cropped);
    // A find from the back limited to position 0 can only match at the very start, so this is a
    // prefix test.
    EXPECT_EQ(whole.markup.rfind("<g transform=\"translate(10 20) scale(0.10000000) translate(32 32)\"><path ", 0), 0u);
    EXPECT_FALSE(groupOf(whole.ink).clip.has_value());

    // Exactly 8.5 times as wide as high is still whole.
    const ArtefactMark exact("", "M0 0 L3144 144", {}); // 850 × 100
    // The comparison is strict: 850 over 100 equals the limit and stays whole, while one more unit
    // below, 851, is cropped.
    EXPECT_FALSE(TraceGroup::make(exact, Plate::night, 8.5, 0, 0, 85, 0.1).cropped);
    const ArtefactMark wider("", "M0 0 L3148 144", {}); // 851 × 100
    EXPECT_TRUE(TraceGroup::make(wider, Plate::night, 8.5, 0, 0, 85, 0.1).cropped);
}

TEST(PlacedGroupsTest, StrokesNeverThinnerThanTheirMinimum)
{
    const ArtefactMark mark = wideMark();
    // The requested stroke of 0.001 is far too thin, so the floor takes over: 0.5 for a trace and
    // 0.4 for the strokes of a card, in view box units.
    const TraceGroup trace = TraceGroup::make(mark, Plate::night, std::nullopt, 0, 0, 10, 0.001);
    EXPECT_NE(trace.markup.find("stroke-width=\"0.50\""), std::string::npos);
    EXPECT_EQ(std::get<Ink::Stroke>(groupOf(trace.ink).children.at(0).value).width, 0.5);

    const CardGroup card = CardGroup::make(mark, Plate::night, false, 0, 0, 13, 0.001);
    EXPECT_NE(card.markup.find("stroke-width=\"0.40\""), std::string::npos);
    // Fills carry no stroke width and are passed over; the corners and the trace must both sit at
    // the floor.
    for (const Ink& child : groupOf(card.ink).children) {
        if (const auto* stroke = std::get_if<Ink::Stroke>(&child.value)) {
            EXPECT_EQ(stroke->width, 0.4);
        }
    }
}

TEST(PlacedGroupsTest, CardGroupPlacementAndDrawingOrder)
{
    const ArtefactMark mark = wideMark();
    // The width of 13 covers the quiet margin too: 13 / 130 gives the scale 0.1 and the height 13
    // × 0.1 = 1.3. The translation by (15, 1.5) brings the corner of the quiet box, not of the
    // card, to (5, 6).
    const CardGroup card = CardGroup::make(mark, Plate::phosphor, true, 5, 6, 13, 0.055);
    EXPECT_EQ(card.box, (SheetBox{-15, -1.5, 130, 13}));
    EXPECT_DOUBLE_EQ(card.height, 1.3);
    EXPECT_EQ(card.markup,
              "<g transform=\"translate(5 6) scale(0.10000000) translate(15 1.5)\">"
              "<rect x=\"-15\" y=\"-1.5\" width=\"130\" height=\"13\" fill=\"#060807\"/>"
              "<path d=\"M0 0 L4 0 L2 4 L0 0\" fill=\"#8FE3D0\"/>"
              "<path d=\"M10 0 L14 0 L12 4 L10 0\" fill=\"#8FE3D0\"/>"
              "<path d=\"M0 0 L0 2\" fill=\"none\" stroke=\"#8FE3D0\" stroke-width=\"0.55\"/>"
              "<path d=\"M0 0 L100 10\" fill=\"none\" stroke=\"#8FE3D0\" stroke-width=\"0.55\" "
              "stroke-linejoin=\"miter\" stroke-miterlimit=\"5\"/></g>");
    const Ink::Group& g = groupOf(card.ink);
    // Has to be an ASSERT, since the lines below index the children without a bounds check.
    ASSERT_EQ(g.children.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<Ink::Rect>(g.children[0].value));
    EXPECT_TRUE(std::holds_alternative<Ink::Fill>(g.children[1].value));
    EXPECT_TRUE(std::holds_alternative<Ink::Fill>(g.children[2].value));
    // Four is SVG's default miter limit, which is why the corner path writes no such attribute and
    // the trace, with 5, does.
    EXPECT_EQ(std::get<Ink::Stroke>(g.children[3].value).miterLimit, 4);
    EXPECT_EQ(std::get<Ink::Stroke>(g.children[4].value).miterLimit, 5);
    const Ink::Point corner = g.transform.apply({-15, -1.5});
    EXPECT_DOUBLE_EQ(corner.x, 5);
    EXPECT_DOUBLE_EQ(corner.y, 6);

    // Without the ground the group starts with the anchors.
    EXPECT_EQ(groupOf(CardGroup::make(mark, Plate::phosphor, false, 0, 0, 13, 0.055).ink).children.size(), 4u);
}

TEST(PlacedGroupsTest, PlaceCardRefusesAndLeavesTheSheetAlone)
{
    const ArtefactMark mark = test::engineMark();
    struct Case {
        const char* name;
        double x, y, width;
        const char* reason;
    };
    const Case cases[] = {
        {"too small to read", 3, 20, 45.79,
         "a scan card 46 mm wide cannot be read: Too small to read. 26 mm is the floor and this is 46 mm."},
        {"border off the left edge", -1, 20, 85.6,
         "a scan card 86 mm wide loses its quiet margin off the edge of this page"},
        {"border off the bottom", 3, 58.5, 85.6,
         "a scan card 86 mm wide loses its quiet margin off the edge of this page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sheet for each row, so the emptiness checks below see only what this one refused
        // call left.
        ArtefactSheet sheet(91.6, 60, ArtefactSheet::Unit::mm, "card");
        try {
            sheet.placeCard(mark, Plate::night, false, c.x, c.y, c.width);
            // Reached only when no refusal was thrown.
            ADD_FAILURE() << "placed";
        } catch (const ArtefactRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), c.reason);
        }
        EXPECT_TRUE(sheet.parts().empty());
        EXPECT_TRUE(sheet.ink().empty());
        EXPECT_TRUE(sheet.boxes().empty());
        EXPECT_TRUE(sheet.keepOut().empty());
    }

    // A card whose clear border runs exactly to the page's edge still fits.
    ArtefactSheet sheet(85.6, 60, ArtefactSheet::Unit::mm, "edge");
    // The given width includes the quiet margin, so 85.6 placed at 0 fills the page exactly, and
    // the band kept clear is the whole card.
    const PrintedCard card = sheet.placeCard(mark, Plate::night, false, 0, 20, 85.6);
    EXPECT_EQ(card.reads.grade, Reach::Grade::close);
    EXPECT_EQ(sheet.keepOut().at(0).band, (SheetBox{0, 20, 85.6, card.group.height}));
}

} } // namespace
