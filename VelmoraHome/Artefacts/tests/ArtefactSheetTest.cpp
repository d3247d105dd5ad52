/*
 * Builds sheets and checks the SVG text they give, together with the boxes and ink they record
 * beside it. Placing a card records its ink box and a band that has to stay empty; other boxes are
 * then added in the sheet's own unit, millimetres or pixels. The layout is judged when svgText is
 * asked for, which throws an ArtefactRefusal if a box enters a band. The wordmark test reads the
 * recorded parts and boxes directly instead.
 */
#include "VelmoraHome/Artefacts/Artefact.h"
#include "VelmoraHome/Artefacts/ArtefactSheet.h"
#include "VelmoraHome/Artefacts/Markup.h"

#include "EngineMark.h"

#include <gtest/gtest.h>

#include <cmath>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Gives the reason svgText throws, or an empty string when the sheet is accepted. The text itself
// is dropped, since only the check matters here.
std::string refusalOf(const ArtefactSheet& sheet)
{
    try {
        sheet.svgText();
    } catch (const ArtefactRefusal& refusal) {
        return refusal.reason();
    }
    return {};
}

} // namespace

TEST(ArtefactSheetTest, DocumentHeaderInSheetUnits)
{
    // The name appears twice, as label and as title, so its apostrophe and ampersand have to be
    // escaped in both places.
    ArtefactSheet mm(91.6, 60, ArtefactSheet::Unit::mm, "Ada's card & co");
    EXPECT_EQ(mm.svgText(),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 91.6 60\" width=\"91.6mm\" height=\"60mm\" "
              "role=\"img\" aria-label=\"Ada&#39;s card &amp; co\"><title>Ada&#39;s card &amp; co</title></svg>");

    ArtefactSheet px(520, 150, ArtefactSheet::Unit::px, "banner");
    px.add("<g/>", Ink{Ink::Rect{}});
    px.add("<i/>", Ink{Ink::Disc{}});
    const std::string svg = px.svgText();
    // Pixel sizes carry no unit, unlike the mm suffix above.
    EXPECT_NE(svg.find("width=\"520\" height=\"150\" role"), std::string::npos);
    EXPECT_NE(svg.find("</title><g/><i/></svg>"), std::string::npos);
    EXPECT_EQ(svg.find('\n'), std::string::npos);
    EXPECT_EQ(px.ink().size(), 2u);
    // Asking again gives the same document.
    EXPECT_EQ(px.svgText(), svg);
}

TEST(ArtefactSheetTest, KeepOutBandsRefuseOnlyWhatReallyEntersThem)
{
    const ArtefactMark mark = test::engineMark();
    struct Case {
        const char* name;
        // Left, top, width and height. {0, 20, 3, 5} ends at x 3, just where the band begins, and
        // is accepted; a width of 3.001 ends inside it.
        SheetBox box;
        bool refused;
    };
    // The card is placed 85.6 wide at (3, 20); its band runs from x 3 to 88.6.
    const Case cases[] = {
        {"touches the left edge", {0, 20, 3, 5}, false},
        {"a thousandth inside the left edge", {0, 20, 3.001, 5}, true},
        {"touches the band's top", {10, 0, 5, 20}, false},
        {"a thousandth into the top", {10, 0, 5, 20.001}, true},
        {"far away", {10, 40, 5, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArtefactSheet sheet(91.6, 60, ArtefactSheet::Unit::mm, "card");
        const PrintedCard card = sheet.placeCard(mark, Plate::night, false, 3, 20, 85.6);
        // The card's own inner box lies inside its band without a refusal.
        ASSERT_EQ(sheet.keepOut().size(), 1u);
        // The band's allowed value is 0, and box 0 is the card's own ink, the one box that may lie
        // in it.
        EXPECT_EQ(sheet.keepOut()[0].allowed, 0u);
        EXPECT_EQ(sheet.boxes()[0], card.ink);
        sheet.addBox(c.box);
        const std::string refusal = refusalOf(sheet);
        EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    }

    ArtefactSheet sheet(91.6, 60, ArtefactSheet::Unit::mm, "card");
    sheet.placeCard(mark, Plate::night, false, 3, 20, 85.6);
    // The box reaches x 3.401 and so enters the band. The message rounds to whole numbers, halves
    // upwards: 0.4 to 0, 19.6 to 20, 3.001 to 3 and 5.5 to 6.
    sheet.addBox({0.4, 19.6, 3.001, 5.5});
    EXPECT_EQ(refusalOf(sheet), "card: something is drawn inside the scan card's clear paper at 0,20,3,6; that band "
                                "has to stay empty for it to read");
}

TEST(ArtefactSheetTest, ASecondCardInsideTheFirstCardsBandIsRefused)
{
    const ArtefactMark mark = test::engineMark();
    ArtefactSheet sheet(210, 297, ArtefactSheet::Unit::mm, "page");
    const PrintedCard first = sheet.placeCard(mark, Plate::night, false, 22, 100, 166);
    // Half the first card's height further down, so the two overlap; the refusal is expected to
    // name the second card's ink box.
    const PrintedCard second = sheet.placeCard(mark, Plate::night, false, 22, 100 + first.group.height / 2, 166);
    const std::string refusal = refusalOf(sheet);
    const SheetBox& b = second.ink;
    const auto r = [](double v) { return std::to_string(static_cast<long long>(std::floor(v + 0.5))); };
    EXPECT_EQ(refusal, "page: something is drawn inside the scan card's clear paper at " + r(b[0]) + "," + r(b[1])
                           + "," + r(b[2]) + "," + r(b[3]) + "; that band has to stay empty for it to read");
}

TEST(ArtefactSheetTest, WordmarkSizeBoxAndAttributes)
{
    ArtefactSheet mm(66, 66, ArtefactSheet::Unit::mm, "s");
    // The cap height asked for is 1, but 1.4 is used: the font size is 1.4 / 0.47, about 2.979,
    // and the baseline lies at 20 + 1.4 = 21.4. Start anchor and full opacity write no attributes.
    mm.wordmark("#181818", Ink::Anchor::start, 10, 20, 1, 1);
    // Raised to the smallest cap height that still prints.
    const double s = 1.4 / 0.47;
    ASSERT_EQ(mm.parts().size(), 1u);
    EXPECT_EQ(mm.parts()[0], "<text x=\"10\" y=\"21.4\" font-family=\"'Newsreader',Georgia,'Times New Roman',serif\" "
                             "font-size=\"" + fourPlaces(s) + "\" fill=\"#181818\">velmora</text>");
    const SheetBox& box = mm.boxes().at(0);
    EXPECT_DOUBLE_EQ(box[0], 10);
    // The box begins above the top asked for and ends below the baseline: from about 19.11, with a
    // height of about 3.04.
    EXPECT_DOUBLE_EQ(box[1], 20 - 0.3 * s);
    EXPECT_DOUBLE_EQ(box[2], s * 3.5);
    EXPECT_DOUBLE_EQ(box[3], 1.4 + 0.55 * s);
    const auto& text = std::get<Ink::Text>(mm.ink().at(0).value);
    EXPECT_EQ(text.text, "velmora");
    EXPECT_EQ(text.face, Ink::Face::serif);
    EXPECT_DOUBLE_EQ(text.size, s);

    ArtefactSheet px(520, 150, ArtefactSheet::Unit::px, "e");
    px.wordmark("#181818", Ink::Anchor::end, 492, 118, 8, 0.6);
    EXPECT_NE(px.parts()[0].find(" text-anchor=\"end\" opacity=\"0.6\">velmora</text>"), std::string::npos);
    // Anchored at its end, the text runs to the left of x, so the box starts one width earlier:
    // 492 - 59.57, about 432.43.
    EXPECT_DOUBLE_EQ(px.boxes()[0][0], 492 - (8 / 0.47) * 3.5);
    px.wordmark("#181818", Ink::Anchor::start, 0, 0, 2, 1);
    EXPECT_NE(px.parts()[1].find("y=\"8\""), std::string::npos); // raised to 8 pixels
}

} } // namespace
