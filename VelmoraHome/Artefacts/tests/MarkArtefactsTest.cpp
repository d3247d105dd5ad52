/*
 * Checks the pieces made from a mark: the set from make, the pack, the mark and scan card drawn
 * alone, and the clipboard forms of the email signature. Each test starts from a fixed engine mark
 * or a small hand-written one, so sizes, colours and sentences can be compared exactly. A piece
 * carries its SVG text and a display list of the same drawing, and many tests read both to see
 * that they agree. Pieces called directly throw ArtefactRefusal when they cannot be made, while
 * make collects the refusals beside the pieces that worked. The last test writes the documents to
 * disk.
 */
#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Unicode.h"

#include "EngineMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using MarkArtefacts::Made;

namespace {

// Counts matches that do not overlap, since each search resumes after the whole piece just found.
// The piece must not be empty: the search would then resume at the same position and never end.
std::size_t occurrences(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

// The reference points into made.items, so the Made must outlive it. Tests that pass a temporary
// Made copy the artefact within the same statement. A missing key throws, which ends the test with
// the key in the message rather than reading past the end.
const Artefact& item(const Made& made, const std::string& key)
{
    const auto it = std::find_if(made.items.begin(), made.items.end(), [&](const Artefact& a) { return a.key == key; });
    if (it == made.items.end()) {
        throw std::runtime_error("no artefact " + key);
    }
    return *it;
}

// Collects the texts at the top level of the display list, in list order, and does not look inside
// groups. A text within a scan card's group is therefore not counted, and the counts and indexes
// in the tests below rely on that. The pointers point into the given list, which must stay alive.
std::vector<const Ink::Text*> textsOf(const std::vector<Ink>& ink)
{
    std::vector<const Ink::Text*> out;
    for (const Ink& entry : ink) {
        if (const auto* text = std::get_if<Ink::Text>(&entry.value)) {
            out.push_back(text);
        }
    }
    return out;
}

// A mark with a card whose proportions cannot fit a business card's or a
// letterhead's scan card band.
ArtefactMark squatCardMark()
{
    ArtefactMark mark = test::engineMark();
    // Only the card's proportions change, to a height of 60 for a width of 100; its other contents
    // stay as the engine gave them.
    mark.card.viewBox = {0, 0, 100, 60};
    return mark;
}

} // namespace

TEST(MarkArtefactsTest, TheCatalogueOfTheSet)
{
    const ArtefactMark mark = test::engineMark();
    const Made made = MarkArtefacts::make(mark, "", "");
    EXPECT_TRUE(made.refused.empty());
    struct Row {
        const char* key;
        const char* title;
        Artefact::Kind kind;
        double width, height;
        std::optional<double> widthMM;
        int pngWidth;
        const char* paper;
        const char* suffix;
        bool reads, groundless, transparentCorners;
    };
    using K = Artefact::Kind;
    // The order of the rows is checked too. The PNG width of a print piece is its width at 300
    // dots per inch: 91.6 mm / 25.4 × 300 = 1081.9, so 1082, and 66 mm gives 780. The email
    // signature is drawn at twice its 520 units, the avatar at its own 1024.
    const Row rows[] = {
        {"card-front", "Business card, front", K::print, 91.6, 60, 91.6, 1082, "#F1F2EE", "-business-card-front.svg",
         false, false, false},
        {"card-back", "Business card, back", K::print, 91.6, 60, 91.6, 1082, "#F1F2EE", "-business-card-back.svg",
         true, false, false},
        {"letterhead-a4", "Letterhead, A4", K::print, 210, 297, 210, 2480, "#F1F2EE", "-letterhead-a4.svg", true, true,
         false},
        {"letterhead-letter", "Letterhead, US Letter", K::print, 215.9, 279.4, 215.9, 2550, "#F1F2EE",
         "-letterhead-us-letter.svg", true, true, false},
        {"email-signature", "Email signature", K::screen, 520, 150, std::nullopt, 1040, "#F1F2EE",
         "-email-signature.svg", false, false, false},
        {"avatar", "Avatar", K::screen, 1024, 1024, std::nullopt, 1024, "#060807", "-avatar.svg", false, false, false},
        {"sticker", "Sticker", K::print, 66, 66, 66, 780, "#060807", "-sticker.svg", false, false, true},
    };
    // Stops the test here on a wrong count, because the loop indexes made.items by the number of
    // rows.
    ASSERT_EQ(made.items.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const Artefact& a = made.items[i];
        SCOPED_TRACE(r.key);
        EXPECT_EQ(a.key, r.key);
        EXPECT_EQ(a.title, r.title);
        EXPECT_EQ(a.kind, r.kind);
        EXPECT_EQ(a.size, (Artefact::Size{r.width, r.height}));
        EXPECT_EQ(a.widthMM, r.widthMM);
        EXPECT_EQ(a.pngWidth, r.pngWidth);
        EXPECT_EQ(a.paper, r.paper);
        EXPECT_EQ(a.filename, "velmora-" + mark.locator + r.suffix);
        // The back and the two letterheads state a reading distance, as they carry a scan card at
        // a known printed width. The other field, decodes, stays empty throughout this set and is
        // filled for the scan cards of the pack.
        EXPECT_EQ(a.reads.has_value(), r.reads);
        EXPECT_FALSE(a.decodes.has_value());
        EXPECT_EQ(a.groundless, r.groundless);
        EXPECT_EQ(a.transparentCorners, r.transparentCorners);
        EXPECT_FALSE(a.note.empty());
        EXPECT_FALSE(a.ink.empty());
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the document begins with the svg element.
        EXPECT_EQ(a.svg.rfind("<svg xmlns=", 0), 0u);
    }
    EXPECT_EQ(item(made, "letterhead-a4").note,
              "A full A4 page, at true size. Prints cleanly on any desk printer, nothing running off the edge.");
    EXPECT_EQ(item(made, "letterhead-letter").reads->plain, "Reads from a hand's width out to about 31 cm.");

    // Nothing typed: the front carries only the footer's locator and the
    // wordmark as text.
    const Artefact& front = item(made, "card-front");
    EXPECT_EQ(occurrences(front.svg, "<text "), 2u);
    EXPECT_EQ(textsOf(front.ink).size(), 2u);

    // The same mark, name and line give the same bytes.
    const Made again = MarkArtefacts::make(mark, "", "");
    // Compares whole artefacts, so the SVG, the display list and the stated facts must all repeat.
    // Anything drawn from a clock or a random source would show up here.
    for (std::size_t i = 0; i < made.items.size(); ++i) {
        EXPECT_EQ(again.items[i], made.items[i]);
    }
}

TEST(MarkArtefactsTest, NameAndLineAreCutByCharactersBeforeTrimming)
{
    const ArtefactMark mark = test::engineMark();
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // Forty-five characters go in and the first forty come out, in the display list and in the
    // markup alike.
    const Artefact front = item(MarkArtefacts::make(mark, forty + "EFGHI", ""), "card-front");
    EXPECT_EQ(textsOf(front.ink).at(0)->text, forty);
    EXPECT_NE(front.svg.find(">" + forty + "</text>"), std::string::npos);

    // The cut keeps only spaces, so nothing is left of the name.
    const Artefact blank = item(MarkArtefacts::make(mark, std::string(40, ' ') + "x", ""), "card-front");
    // Two is the count with nothing typed. Were the name trimmed before the cut, the x would
    // survive as a name and there would be three texts.
    EXPECT_EQ(textsOf(blank.ink).size(), 2u);

    // Accents and emoji count as one character each; tabs trim.
    const std::string accented = "e\xCC\x81";
    // Each character here is an e and a combining accent, three bytes and two code points. A limit
    // of 60 counted in bytes would keep 20 of them, and one counted in code points 30, so only
    // counting by whole characters gives the expected text.
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += accented;
    const Made made = MarkArtefacts::make(mark, "\tAda\t", sixty + "tail");
    const Artefact& sig = item(made, "email-signature");
    EXPECT_EQ(textsOf(sig.ink).at(0)->text, "Ada");
    EXPECT_EQ(textsOf(sig.ink).at(1)->text, sixty);
}

TEST(MarkArtefactsTest, TypedTextIsEscapedInMarkupAndRawInTheDisplayList)
{
    const ArtefactMark mark = test::engineMark();
    const std::string name = "<O'Neil> & \"Co\"";
    const Made made = MarkArtefacts::make(mark, name, "it's me");
    ASSERT_TRUE(made.refused.empty());
    for (const char* key : {"card-front", "letterhead-a4", "email-signature"}) {
        SCOPED_TRACE(key);
        const Artefact& a = item(made, key);
        EXPECT_NE(a.svg.find(">&lt;O&#39;Neil&gt; &amp; &quot;Co&quot;</text>"), std::string::npos);
        EXPECT_NE(a.svg.find(">it&#39;s me</text>"), std::string::npos);
        // The raw name must be absent from the whole document, titles and attributes included, not
        // just from the text element.
        EXPECT_EQ(a.svg.find(name), std::string::npos);
        // The display list is not markup, so an escaped name there would be drawn with its
        // entities showing. The typed name comes first among the texts.
        EXPECT_EQ(textsOf(a.ink).at(0)->text, name);
    }
}

TEST(MarkArtefactsTest, BusinessCardSides)
{
    ArtefactMark mark = test::engineMark();
    mark.locator = "0123456789abcdef";
    const Artefact front = MarkArtefacts::cardFront(mark, Plate::night, "Ada Lovelace", "ada@example.org");
    // With both texts typed the order is name, line, locator, wordmark. The locator is shown in
    // groups of four digits, though the mark holds it unbroken.
    const auto texts = textsOf(front.ink);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2]->text, "0123 4567 89ab cdef");
    // The hairline is centred on y = 43: it starts at 42.925 and is 0.15 thick. Its width leaves 8
    // on either side, 91.6 − 2 × 8 = 75.6, the same room the name and line have.
    EXPECT_NE(front.svg.find("<rect x=\"8\" y=\"42.925\" width=\"75.6\" height=\"0.15\" fill=\"#181818\" "
                             "opacity=\"0.28\"/>"),
              std::string::npos);
    EXPECT_NE(front.svg.find("font-size=\"2.6\" fill=\"#181818\" letter-spacing=\"0.2\" opacity=\"0.75\">0123 4567 "
                             "89ab cdef</text>"),
              std::string::npos);
    EXPECT_NE(front.svg.find("viewBox=\"0 0 91.6 60\" width=\"91.6mm\" height=\"60mm\""), std::string::npos);

    // The back says how close a phone has to be with the words of the card
    // it carries, the same card whose instruction is printed on it.
    const Artefact back = MarkArtefacts::cardBack(mark, Plate::night);
    ASSERT_TRUE(back.reads.has_value());
    // The distance is worked out for a card 85.6 mm wide, not for the sheet's 91.6, which has 3 mm
    // more on each side.
    EXPECT_EQ(*back.reads, Reach::reads(85.6));
    EXPECT_EQ(back.reads->plain, "Reads held close, about 12 to 16 cm. Not across a desk.");
    const auto backTexts = textsOf(back.ink);
    ASSERT_EQ(backTexts.size(), 3u);
    EXPECT_EQ(backTexts[0]->text, back.reads->onArtefact);
    EXPECT_EQ(backTexts[0]->text, "Hold a phone a hand's width away.");
    const auto& card = std::get<Ink::Group>(back.ink.at(1).value);
    // The left edge of the card with its quiet margin must land 3 mm inside the sheet. The second
    // entry has to be a group, or std::get throws and the test fails.
    EXPECT_DOUBLE_EQ(card.transform.apply({quietBox(cardViewBox(mark.card), 0.15)[0], 0}).x, 3);
}

// The text entry whose text starts like `start`, and its SVG element's
// font size and content.
const Ink::Text* textStarting(const Artefact& a, std::string_view start)
{
    // The first match in list order wins, and no match gives null, which callers must check. A
    // prefix is enough to find a text that was shortened, since its first characters are kept.
    for (const Ink::Text* t : textsOf(a.ink)) {
        if (t->text.rfind(start, 0) == 0) return t;
    }
    return nullptr;
}

TEST(MarkArtefactsTest, LongNamesAndLinesStayInsideEveryPiece)
{
    const ArtefactMark mark = test::engineMark();
    const std::string han = "\u738b\u5c0f\u660e\u6885\u5170\u7af9\u83ca\u6625\u590f\u79cb\u51ac";
    const std::string srinivasa = "\u0bb8\u0bcd\u0bb0\u0bc0\u0ba8\u0bbf\u0bb5\u0bbe\u0bb8";
    const std::string ramanujan = "\u0bb0\u0bbe\u0bae\u0bbe\u0ba9\u0bc1\u0b9c\u0ba9\u0bcd";
    struct Case {
        const char* what;
        std::string name;
        std::string line;
    };
    // The Han characters take three bytes each in UTF-8, so substr(0, 7 * 3) takes seven whole
    // ones: 3 × 11 + 7 = 40.
    const Case cases[] = {
        {"short, as it is", "Ada Lovelace", "ada@example.org"},
        {"forty wide letters", std::string(40, 'W'), std::string(60, 'm')},
        {"forty beyond Latin", "\u0141ukasz Dvo\u0159\u00e1k-Nguy\u1ec5n \u0395\u03bb\u03ad\u03bd\u03b7 "
                               "\u015eahin \u0410\u043d\u043d\u0430 \u0418\u0432\u0430\u043d\u043e\u0432\u0430",
         "\u0430\u043d\u043d\u0430@example.org"},
        {"forty Han characters", han + han + han + han.substr(0, 7 * 3), "\u6625\u590f\u79cb" + han + han + han},
        // Tamil clusters are drawn about twice as wide as a column.
        {"a script wider than its count", srinivasa + " " + ramanujan + " " + srinivasa + " " + ramanujan,
         ramanujan + " " + srinivasa + " " + ramanujan + " " + srinivasa + " " + ramanujan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made made = MarkArtefacts::make(mark, c.name, c.line);
        ASSERT_TRUE(made.refused.empty());
        // The limits of 40 and 60 characters apply before any fitting, so the fitted text is
        // compared with this cut form and not with what was typed.
        const std::string name = std::string(graphemePrefix(c.name, 40));
        const std::string line = std::string(graphemePrefix(c.line, 60));
        const std::string_view nameStart = graphemePrefix(name, 3);
        const std::string_view lineStart = graphemePrefix(line, 3);
        struct Room {
            const char* key;
            double left, right;
            double nameSize, smallestName, lineSize, smallestLine;
        };
        // The edges the text must stay between, then the designed and the smallest size of name
        // and line. The right edges follow from the page: 210 − 22 = 188 for A4, 215.9 − 22 =
        // 193.9 for US Letter, and 520 − 28 = 492 for the signature.
        const Room rooms[] = {
            {"card-front", 8, 83.6, 4.4, 3.0, 2.6, 2.2},
            {"letterhead-a4", 94, 188, 3.6, 3.0, 2.6, 2.2},
            {"letterhead-letter", 94, 193.9, 3.6, 3.0, 2.6, 2.2},
            {"email-signature", 28, 492, 19, 15, 12, 10},
        };
        for (const Room& room : rooms) {
            SCOPED_TRACE(room.key);
            const Artefact& a = item(made, room.key);
            for (const auto& [start, whole, size, smallest] :
                 {std::tuple{nameStart, name, room.nameSize, room.smallestName},
                  std::tuple{lineStart, line, room.lineSize, room.smallestLine}}) {
                const Ink::Text* t = textStarting(a, start);
                ASSERT_NE(t, nullptr) << start;
                // The box is left, top, width, height. Both this box and the width measured by the
                // drawing code below must fit, because either alone could let a line run over the
                // edge. The 1e-9 forgives floating-point rounding.
                const SheetBox box = textBox(*t);
                EXPECT_GE(box[0], room.left - 1e-9);
                EXPECT_LE(box[0] + box[2], room.right + 1e-9);
                // As drawn, too.
                const double drawn = ArtefactDrawing::lineWidth(*t);
                // The x of an end-anchored line is its right edge, so its left edge lies one drawn
                // width before it.
                const double drawnLeft = t->anchor == Ink::Anchor::end ? t->at.x - drawn : t->at.x;
                EXPECT_GE(drawnLeft, room.left - 1e-9);
                EXPECT_LE(drawnLeft + drawn, room.right + 1e-9);
                EXPECT_LE(t->size, size);
                EXPECT_GE(t->size, smallest);
                if (t->text == whole) {
                    // Not cut: as large as fits, in hundredths, never larger
                    // than designed.
                    Ink::Text larger = *t;
                    larger.size = t->size + 0.01;
                    // The next size up, 0.01 larger, must be too wide by at least one of the two
                    // measures; otherwise the text was made smaller than it needed to be. A text
                    // at its designed size passes without this.
                    const double widest = std::max(textBox(larger)[2], ArtefactDrawing::lineWidth(larger));
                    EXPECT_TRUE(t->size == size || widest > room.right - room.left);
                } else {
                    // Cut only at the smallest size, after whole characters.
                    EXPECT_EQ(t->size, smallest);
                    // The ellipsis is three bytes in UTF-8. A shorter text would make the unsigned
                    // size() - 3 wrap round, so the test stops before that. What stands before the
                    // ellipsis must be an unchanged beginning of the whole text.
                    ASSERT_GE(t->text.size(), 3u);
                    EXPECT_EQ(t->text.substr(t->text.size() - 3), "\u2026");
                    EXPECT_EQ(whole.rfind(t->text.substr(0, t->text.size() - 3), 0), 0u);
                }
                // The SVG says the same as the display list, so every output
                // draws the same line at the same size.
                EXPECT_NE(a.svg.find("font-size=\"" + fourPlaces(t->size) + "\""), std::string::npos);
                EXPECT_NE(a.svg.find(">" + xmlEscaped(t->text, true) + "</text>"), std::string::npos);
            }
        }
    }
    // The cases above take each road: kept, made smaller, cut.
    const Made wide = MarkArtefacts::make(mark, std::string(40, 'W'), "");
    // The size lies between the smallest, 3.0, and the designed 4.4, so this name is made smaller
    // but not cut. Forty letters across 75.6 leave at most 1.89 for each.
    EXPECT_NEAR(textStarting(item(wide, "card-front"), "WWW")->size, 3.06, 1e-12);
    const Made short_ = MarkArtefacts::make(mark, "Ada Lovelace", "");
    EXPECT_EQ(textStarting(item(short_, "card-front"), "Ada")->size, 4.4);
    const Made cut = MarkArtefacts::make(mark, han + han + han, "");
    // Of 33 Han characters the first 20 remain, 11 and then 9, followed by the ellipsis.
    EXPECT_EQ(textStarting(item(cut, "card-front"), "\u738b")->text, han + han.substr(0, 9 * 3) + "\u2026");
}

TEST(MarkArtefactsTest, CardsThatCannotFitAreRefusedAndTheRestStillMade)
{
    const Made made = MarkArtefacts::make(squatCardMark(), "Ada", "");
    std::vector<std::string> keys;
    for (const Artefact& a : made.items) keys.push_back(a.key);
    // The front, signature, avatar and sticker do not depend on the card's proportions, so they
    // are made in their usual order with the refused ones left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"card-front", "email-signature", "avatar", "sticker"}));
    ASSERT_EQ(made.refused.size(), 3u);
    // The refusals come in the order of the set: card back, A4, US Letter. The widths are rounded
    // to whole millimetres: 85.6 gives 86, 210 − 2 × 22 gives 166, and 215.9 − 2 × 22 = 171.9
    // gives 172.
    EXPECT_EQ(made.refused[0].reason(), "a scan card 86 mm wide loses its quiet margin off the edge of this page");
    EXPECT_EQ(made.refused[1].reason(), "a scan card 166 mm wide loses its quiet margin off the edge of this page");
    EXPECT_EQ(made.refused[2].reason(), "a scan card 172 mm wide loses its quiet margin off the edge of this page");
}

TEST(MarkArtefactsTest, Letterheads)
{
    const ArtefactMark mark = test::engineMark();
    const Artefact letter = MarkArtefacts::letterhead(mark, MarkArtefacts::papers[1], "Ada", "Analyst");
    EXPECT_EQ(letter.key, "letterhead-letter");
    EXPECT_EQ(letter.filename, "velmora-" + mark.locator + "-letterhead-us-letter.svg");
    // The sender's text hangs from the right margin, 215.9 − 22 = 193.9, and the foot of the page
    // is placed from the bottom, 279.4 − 34 = 245.4. The hairline spans the width between the
    // margins, 171.9.
    EXPECT_NE(letter.svg.find("<text x=\"193.9\" y=\"26.4\""), std::string::npos);
    EXPECT_NE(letter.svg.find("<text x=\"22\" y=\"245.4\""), std::string::npos);
    EXPECT_NE(letter.svg.find("width=\"171.9\" height=\"0.15\" fill=\"#181818\" opacity=\"0.3\""), std::string::npos);

    const Artefact a4 = MarkArtefacts::letterhead(mark, MarkArtefacts::papers[0], "", "");
    // Trace, hairline, card, locator, hint and wordmark.
    ASSERT_EQ(a4.ink.size(), 6u);
    EXPECT_EQ(std::get<Ink::Text>(a4.ink[4].value).text,
              "Point a phone at it. It says who wrote to you and nothing else.");
    EXPECT_EQ(a4.reads->grade, Reach::Grade::good);
    EXPECT_EQ(a4.reads->plain, "Reads from a hand's width out to about 30 cm.");
    EXPECT_EQ(occurrences(a4.svg, "<rect"), 1u); // the hairline; the page is the paper

    // A page too narrow for a card that reads from a chair.
    const MarkArtefacts::Paper narrow{"narrow", 150, 200, "Narrow"};
    // Called directly, letterhead throws instead of filling a refused list. With the same 22 mm
    // margins the card would be 150 − 44 = 106 mm wide, and the refusal comes from its short
    // reading distance.
    try {
        MarkArtefacts::letterhead(mark, narrow, "", "");
        // Reached only if nothing was thrown; without it a letterhead that was wrongly made would
        // pass unnoticed.
        ADD_FAILURE() << "made";
    } catch (const ArtefactRefusal& refusal) {
        EXPECT_EQ(refusal.reason(), "a Narrow letterhead cannot carry a card anybody could read from a chair: Reads "
                                    "held close, about 12 to 19 cm. Not across a desk.");
    }
}

TEST(MarkArtefactsTest, EmailSignatureAndItsClipboardForms)
{
    ArtefactMark mark = test::engineMark();
    mark.locator = "0123456789abcdef";
    const Artefact sig = MarkArtefacts::emailSignature(mark, Plate::night, "Ada", "it's me");
    EXPECT_NE(sig.svg.find("font-size=\"19\" fill=\"#181818\" letter-spacing=\"0.3\">Ada</text>"), std::string::npos);
    EXPECT_NE(sig.svg.find("font-size=\"12\" fill=\"#181818\" opacity=\"0.62\">it&#39;s me</text>"), std::string::npos);
    EXPECT_NE(sig.svg.find("letter-spacing=\"1.6\" opacity=\"0.7\">0123 4567 89ab cdef</text>"), std::string::npos);
    EXPECT_NE(sig.svg.find("width=\"520\" height=\"150\" role=\"img\""), std::string::npos);

    const Bytes png{0x89, 'P', 'N', 'G'};
    // Four bytes are no complete image, yet they appear as base64, so the picture is embedded
    // without being decoded. It is shown at half the signature's 520 by 150 units. The typed texts
    // are escaped because they stand in an attribute.
    EXPECT_EQ(MarkArtefacts::signatureHTML(png, mark, "A & B", "it's me"),
              "<a href=\"https://velmora.id\" style=\"text-decoration:none\"><img src=\"data:image/png;base64,iVBORw==\" "
              "width=\"260\" height=\"75\" alt=\"A &amp; B, it&#39;s me, velmora mark 0123 4567 89ab cdef\" "
              "style=\"display:block;border:0;width:260px;height:75px\"></a>");
    // The plain form joins its parts with line breaks and keeps the ampersand as typed, since it
    // is not markup.
    EXPECT_EQ(MarkArtefacts::signatureText(mark, "A & B", "it's me"), "A & B\nit's me\nvelmora 0123 4567 89ab cdef");

    // Empty or blank texts drop out of both forms.
    EXPECT_NE(MarkArtefacts::signatureHTML(png, mark, "  \t", "").find("alt=\"velmora mark 0123 4567 89ab cdef\""),
              std::string::npos);
    // With nothing typed the locator line stands alone, with no empty lines before it.
    EXPECT_EQ(MarkArtefacts::signatureText(mark, "", " "), "velmora 0123 4567 89ab cdef");
}

TEST(MarkArtefactsTest, AvatarAndSticker)
{
    const ArtefactMark mark = test::engineMark();
    const Artefact avatar = MarkArtefacts::avatar(mark, Plate::phosphor);
    const auto& trace = std::get<Ink::Group>(avatar.ink.at(1).value);
    // The trace is 86% of the avatar's width, 0.86 × 1024 = 880.64, which leaves 71.68 on each
    // side. Its height follows from the mark's proportions, so the vertical position is computed
    // from it rather than written out.
    const double h = traceHeight(mark, 8.5, 880.64);
    // Centred: the frame's top left is (71.68, (1024 − h) / 2).
    ASSERT_TRUE(trace.clip.has_value());
    EXPECT_DOUBLE_EQ(trace.clip->x, 71.68);
    EXPECT_DOUBLE_EQ(trace.clip->y, (1024 - h) / 2);
    EXPECT_DOUBLE_EQ(trace.clip->width, 880.64);
    EXPECT_NE(avatar.svg.find("overflow=\"hidden\""), std::string::npos);

    const Artefact sticker = MarkArtefacts::sticker(mark, Plate::phosphor);
    // The disc's radius is half of the 66 mm sheet, so it touches the edges and leaves the corners
    // unpainted, as transparentCorners says in the catalogue.
    EXPECT_NE(sticker.svg.find("<circle cx=\"33\" cy=\"33\" r=\"33\" fill=\"#060807\"/>"), std::string::npos);
    // Later elements are painted over earlier ones, so the wordmark must come before the nested
    // svg that holds the trace.
    EXPECT_LT(sticker.svg.find(">velmora</text>"), sticker.svg.find("<svg x="));
    EXPECT_TRUE(std::holds_alternative<Ink::Disc>(sticker.ink.at(0).value));
    EXPECT_NE(sticker.svg.find("text-anchor=\"middle\" opacity=\"0.75\">"), std::string::npos);
}

TEST(MarkArtefactsTest, TheMarkAlone)
{
    ArtefactMark mark("0123456789abcdef", "M0 0 L4000 256", {});
    // The constructor works out the view box. The path's coordinates are divided by four, 4000 and
    // 256 becoming 1000 and 64, and 32 is added on every side: 1000 + 64 = 1064 and 64 + 64 = 128.
    ASSERT_EQ(mark.traceViewBox, (std::array<std::int64_t, 4>{-32, -32, 1064, 128}));
    const MarkArtefacts::Drawing d = MarkArtefacts::markAlone(mark, Plate::phosphor, 320, 0.09);
    // The height keeps the proportions and is rounded to a whole number: 320 × 128 / 1064 = 38.5,
    // written as 38. The stroke is the given share of the view box's height, 0.09 × 128 = 11.52.
    EXPECT_EQ(d.svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-32 -32 1064 128\"\n"
                     "  width=\"320\" height=\"38\" role=\"img\"\n"
                     "  aria-label=\"velmora mark 0123456789abcdef\">\n"
                     "  <title>velmora mark 0123456789abcdef</title>\n"
                     "  <rect x=\"-32\" y=\"-32\" width=\"1064\" height=\"128\" fill=\"#060807\"/>\n"
                     "  <path d=\"M0 0 L1000 64\" fill=\"none\" stroke=\"#8FE3D0\"\n"
                     "    stroke-width=\"11.52\" stroke-linejoin=\"miter\" stroke-miterlimit=\"5\" "
                     "stroke-linecap=\"butt\"/>\n"
                     "</svg>");
    EXPECT_EQ(d.size, (Artefact::Size{320, 38}));
    const auto& g = std::get<Ink::Group>(d.ink.at(0).value);
    // The far corner of the view box, −32 + 1064 = 1032 and −32 + 128 = 96, must land on the far
    // corner of the drawing, so the display list fills the same area as the SVG.
    const Ink::Point far = g.transform.apply({1032, 96});
    EXPECT_DOUBLE_EQ(far.x, 320);
    EXPECT_DOUBLE_EQ(far.y, 38);
    EXPECT_EQ(std::get<Ink::Stroke>(g.children.at(1).value).width, 11.52);

    // Setting the view box by hand gives a trace so flat that its stroke would be 0.09 × 4 = 0.36.
    // The stroke is held at no less than 0.50.
    mark.traceViewBox = {0, 0, 100, 4};
    EXPECT_NE(MarkArtefacts::markAlone(mark, Plate::night, 100, 0.09).svg.find("stroke-width=\"0.50\""),
              std::string::npos);
}

TEST(MarkArtefactsTest, TheScanCardAloneHasAFloor)
{
    const ArtefactMark mark = test::engineMark();
    try {
        // Just under the floor: the width is compared before rounding, and the message shows it
        // rounded to 499. Exactly 500, below, is accepted.
        MarkArtefacts::scanCardAlone(mark, Plate::night, 499.4);
        ADD_FAILURE() << "made";
    } catch (const ArtefactRefusal& refusal) {
        EXPECT_EQ(refusal.reason(), "a scan card 499 px wide does not read; 500 px is the floor");
    }
    const MarkArtefacts::Drawing d = MarkArtefacts::scanCardAlone(mark, Plate::night, 500);
    EXPECT_EQ(d.svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 500 ", 0), 0u);
    EXPECT_EQ(d.svg.back(), '>');
    EXPECT_EQ(occurrences(d.svg, "\n"), 5u);
    EXPECT_NE(d.svg.find("  aria-label=\"velmora scan card " + mark.locator + "\">\n"), std::string::npos);
    EXPECT_EQ(d.ink.size(), 1u);
    EXPECT_DOUBLE_EQ(d.size.width, 500);
}

TEST(MarkArtefactsTest, ThePack)
{
    const ArtefactMark mark = test::engineMark();
    const std::vector<Artefact> pack = MarkArtefacts::pack(mark);
    struct Row {
        const char* key;
        const char* title;
        const char* suffix;
        double width;
        int pngWidth;
        const char* paper;
        bool decodes;
    };
    // The marks become PNGs 1600 wide whatever their drawn width, while the cards are drawn at
    // twice their 1400. Only the two cards can be scanned, so only they state how well they
    // decode.
    const Row rows[] = {
        {"avatar-320", "Profile mark", "-profile.svg", 320, 1600, "#060807", false},
        {"avatar-160", "Chip mark", "-chip.svg", 160, 1600, "#060807", false},
        {"avatar-print", "Mark for print", "-print.svg", 1200, 1600, "#F1F2EE", false},
        {"card-1400", "Scan card", "-card.svg", 1400, 2800, "#F1F2EE", true},
        {"card-night", "Scan card, night", "-card-night.svg", 1400, 2800, "#060807", true},
    };
    ASSERT_EQ(pack.size(), std::size(rows));
    for (std::size_t i = 0; i < pack.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        const Artefact& a = pack[i];
        EXPECT_EQ(a.key, rows[i].key);
        EXPECT_EQ(a.title, rows[i].title);
        EXPECT_EQ(a.kind, Artefact::Kind::mark);
        EXPECT_EQ(a.filename, "velmora-" + mark.locator + rows[i].suffix);
        EXPECT_DOUBLE_EQ(a.size.width, rows[i].width);
        EXPECT_EQ(a.pngWidth, rows[i].pngWidth);
        EXPECT_EQ(a.paper, rows[i].paper);
        EXPECT_FALSE(a.widthMM.has_value());
        EXPECT_FALSE(a.reads.has_value());
        EXPECT_EQ(a.decodes.has_value(), rows[i].decodes);
        if (a.decodes) {
            EXPECT_EQ(*a.decodes, (Reach::Decodes{Reach::Grade::good, "Reads across a room, about 92% first try."}));
        }
        EXPECT_NE(a.svg.back(), '\n');
    }
    // The two cards differ in ink as well as paper: #181818 on the light one and #8FE3D0 on the
    // dark one. The dark card's colours are those Plate::phosphor gives the mark alone, not those
    // of Plate::night, which draws in #181818.
    EXPECT_NE(pack[3].svg.find("fill=\"#181818\""), std::string::npos);
    EXPECT_NE(pack[4].svg.find("fill=\"#8FE3D0\""), std::string::npos);
}

TEST(MarkArtefactsTest, HostileNamesAndTracesStillGiveDocuments)
{
    // A name far over the limit, joined emoji with markup characters and stacked accents, and
    // control characters with bytes that are not valid UTF-8. The length 13 also takes in the
    // literal's closing zero byte, so that string contains a NUL.
    const std::string nasty[] = {
        std::string(10000, 'x'),
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 <&'\"> e\xCC\x81\xCC\x81\xCC\x81",
        std::string("\x01\x02 ctrl \x7F \xFF\xC3", 13),
    };
    const ArtefactMark mark = test::engineMark();
    for (const std::string& name : nasty) {
        const Made made = MarkArtefacts::make(mark, name, name);
        EXPECT_TRUE(made.refused.empty());
        for (const Artefact& a : made.items) {
            SCOPED_TRACE(a.key);
            // Control characters must not reach the document, since XML 1.0 does not allow them
            // even when escaped. The quote pair may appear only as entities, and every text
            // element opened must be closed.
            EXPECT_EQ(a.svg.find('\x01'), std::string::npos);
            EXPECT_EQ(a.svg.find("'\""), std::string::npos);
            EXPECT_EQ(occurrences(a.svg, "<text "), occurrences(a.svg, "</text>"));
        }
    }

    // Extreme coordinates make every piece without overflow (the sanitizer
    // build checks the arithmetic).
    ArtefactMark extreme("0123456789abcdef",
                         "M9223372036854775807 -9223372036854775808 L-9223372036854775807 9223372036854775807",
                         mark.card);
    const Made made = MarkArtefacts::make(extreme, "Ada", "");
    // Such a trace may make a piece impossible, so refusals are allowed here, but each of the
    // seven must end up either made or refused. The pack must still give all five.
    EXPECT_EQ(made.items.size() + made.refused.size(), 7u);
    EXPECT_EQ(MarkArtefacts::pack(extreme).size(), 5u);
}

TEST(MarkArtefactsTest, WritesEveryDocumentForReview)
{
    const ArtefactMark mark = test::engineMark();
    const std::filesystem::path dir = VELMORA_ARTEFACT_REVIEW_DIR;
    std::filesystem::create_directories(dir);
    std::vector<Artefact> all = MarkArtefacts::make(mark, "Ada O'Neil", "ada@example.org").items;
    for (Artefact& a : MarkArtefacts::pack(mark)) all.push_back(std::move(a));
    // Seven pieces of the set and five of the pack; a refused piece would show here as a smaller
    // count.
    ASSERT_EQ(all.size(), 12u);
    for (const Artefact& a : all) {
        // Whole or not at all: other runs of this test may write the same
        // files at the same time.
        velmora::AtomicFile::write(dir / a.filename, a.svg);
        // The file must hold exactly the bytes of the SVG, so a partial write or translated line
        // ends would fail.
        EXPECT_EQ(std::filesystem::file_size(dir / a.filename), a.svg.size()) << a.filename;
    }
}

} } // namespace
