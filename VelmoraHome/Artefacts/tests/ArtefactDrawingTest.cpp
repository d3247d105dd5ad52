// Drawing the display list: picture sizes, PNG resolution, PDF page size,
// grounds, text anchors, clips, and real pieces that read back to the mark.
#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraHome/Artefacts/StoredZip.h"
#include "VelmoraVault/Platform/PdfReader/PdfReader.h"
#include "VelmoraVault/Support/Unicode.h"
#include "EngineMark.h"
#include "tests/support/raster/Raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Artefact;
using velmora::Bytes;
using velmora::Ink;
namespace Drawing = velmora::ArtefactDrawing;

namespace {

Artefact blank(double width, double height, std::optional<double> widthMM, int pngWidth)
{
    Artefact a;
    a.key = "test";
    a.title = "A test page";
    a.filename = "velmora-test.svg";
    a.size = {width, height};
    a.widthMM = widthMM;
    a.pngWidth = pngWidth;
    return a;
}

std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The chunk types of a PNG, in order.
std::vector<std::string> chunks(const Bytes& png)
{
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        // Every chunk's CRC covers its type and data.
        EXPECT_EQ(be32(png, at + 8 + length), velmora::StoredZip::crc32(png.data() + at + 4, length + 4)) << types.back();
        at += 12 + length;
    }
    return types;
}

// The horizontal extent of non-transparent pixels on a row, between two x.
std::pair<int, int> inkedSpan(const Drawing::Picture& p, int y, int from = 0, int to = -1)
{
    int first = -1, last = -1;
    for (int x = from; x < (to < 0 ? p.width : to); ++x) {
        if (p.argb(x, y)[0] > 0) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return {first, last};
}

std::string mediaBox(const Bytes& pdf)
{
    const std::string text(pdf.begin(), pdf.end());
    const auto at = text.find("/MediaBox");
    return at == std::string::npos ? std::string() : text.substr(at, text.find(']', at) - at + 1);
}

} // namespace

TEST(ArtefactDrawingTest, PictureHeightIsRoundedFromTheWidth)
{
    const struct {
        double width, height;
        int pixels, expected;
    } cases[] = {{91.6, 60, 1100, 721}, {520, 150, 520, 150}, {100, 0.1, 100, 1}, {100, 0.6, 100, 1}, {100, 2.5, 100, 3}};
    for (const auto& c : cases) {
        const auto p = Drawing::picture(blank(c.width, c.height, std::nullopt, c.pixels), c.pixels);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->width, c.pixels);
        EXPECT_EQ(p->height, c.expected) << c.width << " x " << c.height;
    }
    EXPECT_FALSE(Drawing::picture(blank(0, 10, std::nullopt, 10), 10).has_value());
    EXPECT_FALSE(Drawing::picture(blank(10, 10, std::nullopt, 10), 0).has_value());
    EXPECT_FALSE(Drawing::picture(blank(10, 10, std::nullopt, 10), 100000).has_value());
}

TEST(ArtefactDrawingTest, PrintPiecesCarryTheirResolutionAndPixelPiecesNone)
{
    const auto print = Drawing::pngData(blank(91.6, 60, 91.6, 1100));
    ASSERT_TRUE(print.has_value());
    const auto types = chunks(*print);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], "IHDR");
    EXPECT_EQ(types[1], "pHYs");
    EXPECT_EQ(be32(*print, 16), 1100u);
    EXPECT_EQ(be32(*print, 20), 721u);
    // 1100 / 0.0916 m = 12008.7 px/m, about 305.02 dots per inch.
    EXPECT_EQ(be32(*print, 33 + 8), 12009u);
    EXPECT_EQ(be32(*print, 33 + 12), 12009u);
    EXPECT_EQ((*print)[33 + 16], 1);

    const auto pixel = Drawing::pngData(blank(520, 150, std::nullopt, 520));
    ASSERT_TRUE(pixel.has_value());
    for (const std::string& t : chunks(*pixel)) EXPECT_NE(t, "pHYs");
    // A width given explicitly wins over the artefact's own.
    const auto wide = Drawing::pngData(blank(520, 150, std::nullopt, 520), 1040);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(be32(*wide, 16), 1040u);
}

TEST(ArtefactDrawingTest, PdfPagesAreTrueSize)
{
    Artefact a4 = blank(210, 297, 210, 1000);
    a4.ink.push_back(Ink{Ink::Rect{{10, 10, 50, 50}, "#96590B", 1}});
    const auto letter = Drawing::pdfData(a4);
    ASSERT_TRUE(letter.has_value());
    EXPECT_EQ(std::string(letter->begin(), letter->begin() + 5), "%PDF-");
    EXPECT_EQ(mediaBox(*letter), "/MediaBox [ 0 0 595.275591 841.889764 ]");
    const std::string text(letter->begin(), letter->end());
    EXPECT_NE(text.find("/Title (A test page)"), std::string::npos);
    EXPECT_NE(text.find("/Creator (Velmora)"), std::string::npos);

    const auto signature = Drawing::pdfData(blank(520, 150, std::nullopt, 520));
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(mediaBox(*signature), "/MediaBox [ 0 0 520 150 ]");
}

TEST(ArtefactDrawingTest, GroundlessPagesAreWhiteAndOthersTransparent)
{
    Artefact page = blank(100, 50, std::nullopt, 100);
    page.ink.push_back(Ink{Ink::Disc{{80, 25}, 10, "#181818"}});
    page.groundless = true;
    const auto white = Drawing::picture(page, 100);
    ASSERT_TRUE(white.has_value());
    EXPECT_EQ(white->argb(5, 5), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(white->argb(80, 25), (std::array<int, 4>{255, 0x18, 0x18, 0x18}));
    page.groundless = false;
    const auto clear = Drawing::picture(page, 100);
    ASSERT_TRUE(clear.has_value());
    EXPECT_EQ(clear->argb(5, 5)[0], 0);
    EXPECT_EQ(clear->argb(80, 25)[0], 255);
}

TEST(ArtefactDrawingTest, EntriesDrawAsTheyAreDescribed)
{
    Artefact page = blank(100, 100, std::nullopt, 100);
    page.ink = {
        Ink{Ink::Rect{{0, 0, 10, 10}, "#FF0000", 0.5}},
        Ink{Ink::Fill{{{20, 0}, {30, 0}, {30, 10}, {20, 10}}, "#00ff00"}},
        Ink{Ink::Stroke{{{40, 5}, {60, 5}}, "#0000FF", 4, 10}},
        Ink{Ink::Rect{{70, 0, 10, 10}, "not a colour", 1}},
        Ink{Ink::Fill{{{0, 50}}, "#FF0000"}},
        Ink{Ink::Stroke{{{0, 60}}, "#FF0000", 4, 10}},
        // Text that is not UTF-8 draws nothing and spoils nothing after it.
        Ink{Ink::Text{"\xFF\xFE", {0, 90}, Ink::Face::mono, 10, "#000000", 0, Ink::Anchor::start, 1}},
        Ink{Ink::Rect{{90, 90, 10, 10}, "#000000", 1}},
    };
    const auto p = Drawing::picture(page, 100);
    ASSERT_TRUE(p.has_value());
    const auto half = p->argb(5, 5);
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_EQ(half[1], 255);
    EXPECT_EQ(p->argb(25, 5), (std::array<int, 4>{255, 0, 255, 0}));
    EXPECT_EQ(p->argb(50, 5), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(p->argb(50, 8)[0], 0); // width 4 around y = 5
    EXPECT_EQ(p->argb(61, 5)[0], 0); // butt caps end at the last point
    EXPECT_EQ(p->argb(75, 5), (std::array<int, 4>{255, 0, 0, 0}));
    // Single points make no shape.
    EXPECT_EQ(p->argb(0, 50)[0], 0);
    EXPECT_EQ(p->argb(1, 60)[0], 0);
    EXPECT_EQ(p->argb(95, 95)[0], 255);
}

TEST(ArtefactDrawingTest, TextEndsAtItsAnchorAndCentresOnIt)
{
    for (const Ink::Face face : {Ink::Face::mono, Ink::Face::serif}) {
        Artefact page = blank(400, 100, std::nullopt, 400);
        page.ink = {
            Ink{Ink::Text{"MMMM", {300, 30}, face, 24, "#000000", 0, Ink::Anchor::end, 1}},
            Ink{Ink::Text{"MMMM", {200, 80}, face, 24, "#000000", 0, Ink::Anchor::middle, 1}},
            Ink{Ink::Text{"MMMM", {50, 30}, face, 24, "#000000", 6, Ink::Anchor::start, 1}},
        };
        const auto p = Drawing::picture(page, 400);
        ASSERT_TRUE(p.has_value());
        const auto [endFirst, endLast] = inkedSpan(*p, 22, 200);
        ASSERT_GE(endFirst, 0);
        // The last glyph's ink stops at most a side bearing short of x.
        EXPECT_LE(endLast, 300);
        EXPECT_GE(endLast, 295);
        const auto [midFirst, midLast] = inkedSpan(*p, 72);
        EXPECT_NEAR((midFirst + midLast) / 2.0, 200, 2);
        // Tracking widens the line by three gaps of six.
        const auto [trackedFirst, trackedLast] = inkedSpan(*p, 22, 0, 200);
        EXPECT_NEAR(trackedLast - trackedFirst, (endLast - endFirst) + 18, 2);
    }
}

TEST(ArtefactDrawingTest, GroupsClipInTheEnclosingSpaceBeforeTheirTransform)
{
    Artefact page = blank(100, 100, std::nullopt, 100);
    page.ink = {Ink{Ink::Group{Ink::Transform::translate(50, 0) * Ink::Transform::scale(2, 2), Ink::Frame{0, 0, 60, 100},
                              {Ink{Ink::Rect{{0, 0, 20, 20}, "#000000", 1}}}}}};
    const auto p = Drawing::picture(page, 100);
    ASSERT_TRUE(p.has_value());
    // The child covers x 50..90 after the transform; the clip, in page
    // coordinates, keeps only x < 60.
    EXPECT_EQ(p->argb(55, 10)[0], 255);
    EXPECT_EQ(p->argb(65, 10)[0], 0);
    EXPECT_EQ(p->argb(55, 45)[0], 0);
    // A group that collapses the plane draws nothing and spoils nothing after it.
    page.ink = {Ink{Ink::Group{Ink::Transform::scale(0, 0), std::nullopt, {Ink{Ink::Rect{{0, 0, 20, 20}, "#000000", 1}}}}},
                Ink{Ink::Rect{{0, 0, 10, 10}, "#000000", 1}}};
    const auto q = Drawing::picture(page, 100);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->argb(5, 5)[0], 255);
}

TEST(ArtefactDrawingTest, BrandFacesAreFoundBesideTheBuild)
{
    EXPECT_TRUE(Drawing::hasBrandFace(Ink::Face::mono));
    EXPECT_TRUE(Drawing::hasBrandFace(Ink::Face::serif));
}

// Names as people write them, well beyond Latin-1.
const std::vector<std::string> worldNames = {
    "\u0141ukasz Dvo\u0159\u00e1k",
    "Nguy\u1ec5n Th\u1ecb Minh",
    "\u0395\u03bb\u03ad\u03bd\u03b7 \u03a0\u03b1\u03c0\u03b1\u03b4\u03ae\u03bc\u03bf\u03c5",
    "\u015eahin \u00d6zt\u00fcrk",
    "\u0410\u043d\u043d\u0430 \u0418\u0432\u0430\u043d\u043e\u0432\u0430",
    "\u738b\u5c0f\u660e",
    "\uae40\ubbfc\uc900",
    "\u3055\u304f\u3089 \u30b5\u30af\u30e9",
    // Forty characters, the most the screen takes: drawn smaller, whole.
    "Wolfgang Amadeus Theophilus Mozart-Weber",
};

TEST(ArtefactDrawingTest, NamesBeyondLatinDrawRealGlyphs)
{
    const auto alone = [](Ink::Face face, const std::string& text) {
        Artefact page = blank(60, 60, std::nullopt, 60);
        page.ink = {Ink{Ink::Text{text, {10, 40}, face, 30, "#000000", 0, Ink::Anchor::start, 1}}};
        return Drawing::picture(page, 60);
    };
    for (const Ink::Face face : {Ink::Face::mono, Ink::Face::serif}) {
        SCOPED_TRACE(face == Ink::Face::mono ? "mono" : "serif");
        // What a character no face has comes out as (nothing at all).
        const auto none = alone(face, "\U0010FFFD");
        ASSERT_TRUE(none.has_value());
        for (const std::string& name : worldNames) {
            for (std::string_view character : velmora::graphemes(name)) {
                if (character == " ") continue;
                SCOPED_TRACE(std::string(character));
                const auto drawn = alone(face, std::string(character));
                ASSERT_TRUE(drawn.has_value());
                EXPECT_NE(drawn->pixels, none->pixels);
                EXPECT_TRUE(std::any_of(drawn->pixels.begin(), drawn->pixels.end(), [](std::uint8_t b) { return b; }));
            }
        }
    }
}

TEST(ArtefactDrawingTest, NamesBeyondLatinReadBackFromThePdf)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    // Review copies of the cards, to be looked at.
    const std::filesystem::path dir = std::filesystem::path(VELMORA_ARTEFACT_REVIEW_DIR) / "names";
    std::filesystem::create_directories(dir);
    int i = 0;
    for (const std::string& name : worldNames) {
        SCOPED_TRACE(name);
        const Artefact front = velmora::MarkArtefacts::cardFront(mark, velmora::Plate::night, name, "");
        const auto pdf = Drawing::pdfData(front);
        ASSERT_TRUE(pdf.has_value());
        const auto text = velmora::readPdfText(*pdf);
        ASSERT_TRUE(text.has_value());
        ASSERT_EQ(text->pages.size(), 1u);
        EXPECT_NE(text->pages[0].find(name), std::string::npos) << text->pages[0];
        EXPECT_EQ(text->pages[0].find("\uFFFD"), std::string::npos);
        const auto png = Drawing::pngData(front);
        ASSERT_TRUE(png.has_value());
        const std::string stem = "card-front-" + std::to_string(++i);
        std::ofstream(dir / (stem + ".pdf"), std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), pdf->size());
        std::ofstream(dir / (stem + ".png"), std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    }
}

TEST(ArtefactDrawingTest, DrawnCardsAndLetterheadReadBackToTheLocator)
{
    // The letterhead's card is a long, low strip that the search reads at
    // some page widths and not at others; this mark's reads at its own.
    const velmora::ArtefactMark mark = velmora::test::engineMark(3);
    const auto made = velmora::MarkArtefacts::make(mark, "Ada O'Neil", "ada@example.org");
    std::vector<Artefact> pieces;
    for (const Artefact& a : made.items) {
        if (a.key == "card-back" || a.key == "letterhead-a4") pieces.push_back(a);
    }
    for (const Artefact& a : velmora::MarkArtefacts::pack(mark)) {
        if (a.key == "card-1400" || a.key == "card-night") pieces.push_back(a);
    }
    ASSERT_EQ(pieces.size(), 4u);
    for (const Artefact& a : pieces) {
        SCOPED_TRACE(a.key);
        const auto p = Drawing::picture(a, a.pngWidth);
        ASSERT_TRUE(p.has_value());
        // The engine reads RGBA bytes; the picture's words are ARGB.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(p->width) * p->height * 4);
        for (int y = 0; y < p->height; ++y) {
            for (int x = 0; x < p->width; ++x) {
                const auto [al, r, g, b] = p->argb(x, y);
                // Composed over white paper, as printed.
                const auto over = [al = al](int c) { return static_cast<std::uint8_t>((c * al + 255 * (255 - al)) / 255); };
                std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * p->width + x) * 4;
                px[0] = over(r);
                px[1] = over(g);
                px[2] = over(b);
                px[3] = 255;
            }
        }
        // The letterhead's card sits in the lowest fifth of the page; the
        // search looks there rather than over a whole empty sheet.
        const bool page = a.key == "letterhead-a4";
        const auto cropY = static_cast<uint32_t>(page ? p->height * 4 / 5 : 0);
        const VelmoraSearchResult result = velmora_search(
            rgba.data(), static_cast<uint32_t>(p->width), static_cast<uint32_t>(p->height),
            static_cast<uint32_t>(p->width * 4), velmora::raster::NO_DEADLINE_MS, 0, cropY, page ? static_cast<uint32_t>(p->width) : 0,
            page ? static_cast<uint32_t>(p->height) - cropY : 0);
        ASSERT_EQ(result.status, 0) << "stage reached " << result.stage_reached;
        char locator[17];
        std::snprintf(locator, sizeof locator, "%016" PRIx64, result.locator);
        EXPECT_EQ(locator, mark.locator);
    }
}

namespace {

const std::string arabicName = "\u0645\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0644\u0647";
const std::string hebrewName = "\u05d3\u05d5\u05d3 \u05db\u05d4\u05df";

// One line of text alone on a transparent page 400 by 100, in black.
Drawing::Picture line(const std::string& text, Ink::Anchor anchor, double x, double track = 0)
{
    Artefact page = blank(400, 100, std::nullopt, 400);
    page.ink = {Ink{Ink::Text{text, {x, 60}, Ink::Face::mono, 32, "#000000", track, anchor, 1}}};
    auto p = Drawing::picture(page, 400);
    EXPECT_TRUE(p.has_value());
    return p ? std::move(*p) : Drawing::Picture{};
}

// The leftmost and rightmost inked columns of the whole picture.
std::pair<int, int> inkedColumns(const Drawing::Picture& p)
{
    int first = -1, last = -1;
    for (int y = 0; y < p.height; ++y) {
        const auto [a, b] = inkedSpan(p, y);
        if (a < 0) continue;
        first = first < 0 ? a : std::min(first, a);
        last = std::max(last, b);
    }
    return {first, last};
}

// Pieces of ink that touch nowhere, eight neighbours counting as touching.
int inkPieces(const Drawing::Picture& p)
{
    std::vector<char> seen(static_cast<std::size_t>(p.width) * p.height, 0);
    int pieces = 0;
    for (int y0 = 0; y0 < p.height; ++y0) {
        for (int x0 = 0; x0 < p.width; ++x0) {
            if (seen[y0 * p.width + x0] || p.argb(x0, y0)[0] < 64) continue;
            ++pieces;
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            seen[y0 * p.width + x0] = 1;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
                        if (seen[ny * p.width + nx] || p.argb(nx, ny)[0] < 64) continue;
                        seen[ny * p.width + nx] = 1;
                        todo.emplace_back(nx, ny);
                    }
                }
            }
        }
    }
    return pieces;
}

// How much two pictures' alpha differs between two columns, on average.
double alphaDifference(const Drawing::Picture& a, const Drawing::Picture& b, int from, int to)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = from; x <= to; ++x) {
            sum += std::abs(a.argb(x, y)[0] - b.argb(x, y)[0]);
            ++count;
        }
    }
    return count ? sum / count : 0;
}

bool anyInk(const Drawing::Picture& p)
{
    return std::any_of(p.pixels.begin(), p.pixels.end(), [](std::uint8_t b) { return b != 0; });
}

} // namespace

TEST(ArtefactDrawingTest, ArabicLettersJoinInsideAWord)
{
    // "Muhammad" has no dots: joined, its four letters are one stroke of
    // ink; drawn apart they are four.
    EXPECT_EQ(inkPieces(line("\u0645\u062d\u0645\u062f", Ink::Anchor::start, 20)), 1);
}

TEST(ArtefactDrawingTest, ALetterAndItsVowelSignStayInOneFace)
{
    // "Va" with the vowel sign "aa" in Tamil: a face that has the letter but
    // not the sign must not take the letter alone, or the sign is drawn on a
    // dotted circle of its own.
    const int letterAndSign = inkPieces(line("\u0bb5\u0bbe", Ink::Anchor::start, 20));
    const int dottedCircle = inkPieces(line("\u25cc", Ink::Anchor::start, 20));
    ASSERT_GE(dottedCircle, 8);
    EXPECT_LE(letterAndSign, 3);
}

TEST(ArtefactDrawingTest, RightToLeftNamesBeginAtTheRightEnd)
{
    const struct {
        std::string name, firstWord;
    } cases[] = {{arabicName, "\u0645\u062d\u0645\u062f"}, {hebrewName, "\u05d3\u05d5\u05d3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first word, drawn alone and ending where the whole name ends,
        // covers the whole name's right end.
        const Drawing::Picture whole = line(c.name, Ink::Anchor::end, 380);
        const Drawing::Picture word = line(c.firstWord, Ink::Anchor::end, 380);
        const auto [wordLeft, wordRight] = inkedColumns(word);
        ASSERT_GE(wordLeft, 0);
        EXPECT_LT(alphaDifference(whole, word, wordLeft, wordRight), 2.0);
        // And the name's last word is not there.
        const auto [wholeLeft, wholeRight] = inkedColumns(whole);
        EXPECT_LT(wholeLeft, wordLeft - 20);
        EXPECT_NEAR(wholeRight, wordRight, 1);
    }
}

TEST(ArtefactDrawingTest, RightToLeftLinesHoldTheirAnchors)
{
    for (const std::string& name : {arabicName, hebrewName}) {
        SCOPED_TRACE(name);
        const auto [startLeft, startRight] = inkedColumns(line(name, Ink::Anchor::start, 20));
        const auto [endLeft, endRight] = inkedColumns(line(name, Ink::Anchor::end, 380));
        const auto [midLeft, midRight] = inkedColumns(line(name, Ink::Anchor::middle, 200));
        ASSERT_GE(startLeft, 20);
        // The same ink, moved by the line's real width.
        const double width = Drawing::lineWidth({.text = name, .face = Ink::Face::mono, .size = 32});
        ASSERT_GT(width, 0);
        EXPECT_NEAR(endLeft - startLeft, 360 - width, 1);
        EXPECT_NEAR(midLeft - startLeft, 180 - width / 2, 1);
        EXPECT_NEAR(endRight - endLeft, startRight - startLeft, 1);
        EXPECT_LE(endRight, 380);
    }
}

TEST(ArtefactDrawingTest, RightToLeftNamesReadBackInTheOrderTyped)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    const std::filesystem::path dir = std::filesystem::path(VELMORA_ARTEFACT_REVIEW_DIR) / "names";
    std::filesystem::create_directories(dir);
    const Artefact front = velmora::MarkArtefacts::cardFront(mark, velmora::Plate::night, arabicName, hebrewName);
    const auto pdf = Drawing::pdfData(front);
    ASSERT_TRUE(pdf.has_value());
    const auto text = velmora::readPdfText(*pdf);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->pages.size(), 1u);
    EXPECT_NE(text->pages[0].find(arabicName), std::string::npos) << text->pages[0];
    EXPECT_NE(text->pages[0].find(hebrewName), std::string::npos) << text->pages[0];
    const auto png = Drawing::pngData(front);
    ASSERT_TRUE(png.has_value());
    std::ofstream(dir / "card-front-rtl.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), pdf->size());
    std::ofstream(dir / "card-front-rtl.png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

TEST(ArtefactDrawingTest, DecomposedNamesDrawAsComposedOnes)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    const std::string composed = "Nguy\u1ec5n Zo\u00eb Dvo\u0159\u00e1k";
    const std::string decomposed = "Nguye\u0302\u0303n Zoe\u0308 Dvor\u030ca\u0301k";
    const auto a = Drawing::pngData(velmora::MarkArtefacts::cardFront(mark, velmora::Plate::night, composed, ""));
    const auto b = Drawing::pngData(velmora::MarkArtefacts::cardFront(mark, velmora::Plate::night, decomposed, ""));
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_TRUE(*a == *b);
}

TEST(ArtefactDrawingTest, CharactersNoFaceHasAreLeftOutNotBoxed)
{
    // A private-use character no face draws: left out, the rest untouched.
    EXPECT_EQ(line("Ada\U0010FFFD Lovelace", Ink::Anchor::start, 20).pixels,
              line("Ada Lovelace", Ink::Anchor::start, 20).pixels);
    EXPECT_FALSE(anyInk(line("\U0010FFFD", Ink::Anchor::start, 20)));
}

TEST(ArtefactDrawingTest, EmojiDrawInColourOrNotAtAll)
{
    // Drawn in black: a colour face shows colour; without one the emoji is
    // left out; a box would be black ink.
    const Drawing::Picture emoji = line("\U0001F600", Ink::Anchor::start, 20);
    bool coloured = false;
    for (int y = 0; y < emoji.height; ++y) {
        for (int x = 0; x < emoji.width; ++x) {
            const auto [a, r, g, b] = emoji.argb(x, y);
            if (a >= 128 && std::max({r, g, b}) - std::min({r, g, b}) > 60) coloured = true;
        }
    }
    EXPECT_TRUE(coloured || !anyInk(emoji));
    // The name around it keeps its letters either way, and reads back.
    const auto [left, right] = inkedColumns(line("Zo\u00eb \U0001F600 Dvo\u0159\u00e1k", Ink::Anchor::start, 20));
    const auto [plainLeft, plainRight] = inkedColumns(line("Zo\u00eb  Dvo\u0159\u00e1k", Ink::Anchor::start, 20));
    EXPECT_EQ(left, plainLeft);
    EXPECT_GE(right, plainRight);
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    const auto pdf = Drawing::pdfData(
        velmora::MarkArtefacts::cardFront(mark, velmora::Plate::night, "Zo\u00eb \U0001F600 Dvo\u0159\u00e1k", ""));
    ASSERT_TRUE(pdf.has_value());
    const auto text = velmora::readPdfText(*pdf);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->pages.at(0).find("Dvo\u0159\u00e1k"), std::string::npos) << text->pages.at(0);
}

namespace {

// The text entry set on a baseline.
std::optional<Ink::Text> entryOn(const Artefact& piece, double baseline)
{
    for (const Ink& entry : piece.ink) {
        if (const auto* text = std::get_if<Ink::Text>(&entry.value); text && text->at.y == baseline) return *text;
    }
    return std::nullopt;
}

// The piece with the text entry on `other`'s baseline replaced by `other`.
Artefact withEntry(Artefact piece, const Ink::Text& other)
{
    for (Ink& entry : piece.ink) {
        if (const auto* text = std::get_if<Ink::Text>(&entry.value); text && text->at.y == other.at.y) entry = Ink{other};
    }
    return piece;
}

// Columns of a row band where two pictures differ.
std::pair<int, int> differingColumns(const Drawing::Picture& a, const Drawing::Picture& b, int top, int bottom)
{
    int first = -1, last = -1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.argb(x, y) == b.argb(x, y)) continue;
            first = first < 0 ? x : std::min(first, x);
            last = std::max(last, x);
        }
    }
    return {first, last};
}

// How much two pictures' colours differ over a rectangle, on average.
double colourDifference(const Drawing::Picture& a, const Drawing::Picture& b, int left, int top, int right, int bottom)
{
    double sum = 0;
    int count = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const auto p = a.argb(x, y), q = b.argb(x, y);
            for (int c = 1; c < 4; ++c) sum += std::abs(p[c] - q[c]);
            count += 3;
        }
    }
    return count ? sum / count : 0;
}

struct Piece {
    int left, top, right, bottom;
};

// The pieces of ink (eight neighbours touching) by which a picture differs
// clearly from another in a row band.
std::vector<Piece> differingPieces(const Drawing::Picture& a, const Drawing::Picture& b, int top, int bottom)
{
    const auto differs = [&](int x, int y) {
        const auto p = a.argb(x, y), q = b.argb(x, y);
        return std::max({std::abs(p[1] - q[1]), std::abs(p[2] - q[2]), std::abs(p[3] - q[3])}) > 128;
    };
    std::vector<char> seen(static_cast<std::size_t>(a.width) * a.height, 0);
    std::vector<Piece> pieces;
    for (int y0 = top; y0 <= bottom; ++y0) {
        for (int x0 = 0; x0 < a.width; ++x0) {
            if (seen[y0 * a.width + x0] || !differs(x0, y0)) continue;
            Piece piece{x0, y0, x0, y0};
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            seen[y0 * a.width + x0] = 1;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                piece = {std::min(piece.left, x), std::min(piece.top, y), std::max(piece.right, x),
                         std::max(piece.bottom, y)};
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < top || nx >= a.width || ny > bottom) continue;
                        if (seen[ny * a.width + nx] || !differs(nx, ny)) continue;
                        seen[ny * a.width + nx] = 1;
                        todo.emplace_back(nx, ny);
                    }
                }
            }
            pieces.push_back(piece);
        }
    }
    return pieces;
}

} // namespace

TEST(ArtefactDrawingTest, ACutLineShowsItsEllipsisWhereItWasCut)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    constexpr double nameLine = 29, secondLine = 34.7;
    // Too long for the card even at the smallest size: names longer than the
    // screen takes (the card's own limit is the page), and a second line of
    // sixty characters, the most the screen takes.
    const struct {
        const char* what;
        std::string name, line;
        double baseline;
        std::string firstWord;
        bool rightToLeft;
    } cases[] = {
        {"Hebrew name", "\u05d3\u05d5\u05d3 \u05d1\u05df \u05d2\u05d5\u05e8\u05d9\u05d5\u05df \u05d0\u05d1\u05e8\u05d4\u05dd \u05d9\u05e6\u05d7\u05e7 \u05d9\u05e2\u05e7\u05d1 \u05d0\u05d4\u05e8\u05df \u05db\u05d4\u05df \u05de\u05e9\u05d4 \u05dc\u05d5\u05d9 \u05e9\u05de\u05e2\u05d5\u05df", "", nameLine, "\u05d3\u05d5\u05d3", true},
        {"Arabic name", "\u0645\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0644\u0647 \u0633\u0644\u064a\u0645\u0627\u0646 \u0628\u0646 \u0639\u0628\u062f \u0627\u0644\u0631\u062d\u0645\u0646 \u0623\u062d\u0645\u062f \u062d\u0633\u0646 \u0627\u0644\u062d\u0633\u064a\u0646\u064a", "", nameLine, "\u0645\u062d\u0645\u062f", true},
        {"Hebrew line", "Ada", "\u05de\u05d4\u05e0\u05d3\u05e1\u05ea \u05ea\u05d5\u05db\u05e0\u05d4 \u05e8\u05d0\u05e9\u05d9\u05ea \u05d1\u05de\u05d7\u05dc\u05e7\u05ea \u05de\u05e2\u05e8\u05db\u05d5\u05ea \u05de\u05d9\u05d3\u05e2 \u05e9\u05dc \u05d1\u05d9\u05ea \u05d4\u05d7\u05d5\u05dc\u05d9\u05dd \u05d4\u05d3\u05e1\u05d4 \u05e2\u05d9\u05df", secondLine, "\u05de\u05d4\u05e0\u05d3\u05e1\u05ea", true},
        {"Latin name", "Wolfgang Amadeus Theophilus Mozart-Weber von Salzburg", "", nameLine, "Wolfgang", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Artefact front = velmora::MarkArtefacts::cardFront(mark, velmora::Plate::night, c.name, c.line);
        const std::optional<Ink::Text> set = entryOn(front, c.baseline);
        ASSERT_TRUE(set.has_value());
        SCOPED_TRACE(set->text);
        ASSERT_NE(set->text.find("\u2026"), std::string::npos);
        const auto drawn = Drawing::picture(front, front.pngWidth);
        Ink::Text nothing = *set;
        nothing.text.clear();
        const auto bare = Drawing::picture(withEntry(front, nothing), front.pngWidth);
        ASSERT_TRUE(drawn && bare);
        const double k = front.pngWidth / front.size.width;
        const int top = static_cast<int>((set->at.y - set->size) * k);
        const int bottom = static_cast<int>(std::ceil((set->at.y + 0.4 * set->size) * k));

        // Where the cut is, three dots stand on the baseline within an em
        // of the line's end: for a right-to-left line the left end.
        const std::vector<Piece> pieces = differingPieces(*drawn, *bare, top, bottom);
        ASSERT_FALSE(pieces.empty());
        const double em = set->size * k;
        const double baseline = set->at.y * k;
        int inkLeft = pieces.front().left, inkRight = pieces.front().right;
        for (const Piece& p : pieces) {
            inkLeft = std::min(inkLeft, p.left);
            inkRight = std::max(inkRight, p.right);
        }
        const auto dotsNear = [&](int end) {
            return std::count_if(pieces.begin(), pieces.end(), [&](const Piece& p) {
                return p.right - p.left <= 0.25 * em && p.bottom - p.top <= 0.25 * em
                       && std::abs(p.bottom - baseline) <= 0.1 * em && std::abs((p.left + p.right) / 2.0 - end) <= 1.5 * em;
            });
        };
        EXPECT_EQ(dotsNear(c.rightToLeft ? inkLeft : inkRight), 3);
        EXPECT_EQ(dotsNear(c.rightToLeft ? inkRight : inkLeft), 0);

        // The first word alone, set at the other end of the drawn line,
        // covers that end.
        const double left = set->at.x, right = left + Drawing::lineWidth(*set);
        Ink::Text word = *set;
        word.text = c.firstWord;
        word.anchor = c.rightToLeft ? Ink::Anchor::end : Ink::Anchor::start;
        word.at.x = c.rightToLeft ? right : left;
        const auto alone = Drawing::picture(withEntry(front, word), front.pngWidth);
        ASSERT_TRUE(alone.has_value());
        const auto [from, to] = differingColumns(*alone, *bare, top, bottom);
        ASSERT_GE(from, 0);
        EXPECT_LT(colourDifference(*drawn, *alone, from, top, to, bottom), 3.0);
        // The SVG carries the same characters as the drawing.
        EXPECT_NE(front.svg.find(">" + velmora::xmlEscaped(set->text, true) + "</text>"), std::string::npos);
    }
}

} } // namespace
