#include "VelmoraVault/Documents/PageReader.h"

#include "VelmoraVault/Platform/TextRecogniser/ScriptedTextRecogniser.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {


OCRLine fragment(std::string text, double x, double y, double height, double confidence = 0.9)
{
    return {std::move(text), {x, y, 0.2, height}, confidence};
}

RecognisedLine recognised(std::string text, double x, double y, double confidence = 0.8)
{
    return {std::move(text), confidence, x, y, 0.5, 0.03};
}

// Nothing looks at the pixels of a scripted reading.
const std::uint8_t kPixel[4] = {255, 255, 255, 255};
const TextImage kImage{kPixel, 1, 1, 4, TextImage::Format::bgra8};

TEST(PageReaderTest, MergesFragmentsOfOneRow)
{
    // Heights and offsets exact in binary, so "exactly half" is exact.
    const double h = 0.125;
    const auto half = PageReader::mergeRows({fragment("a", 0.1, 0.25, h), fragment("b", 0.5, 0.3125, h)});
    EXPECT_EQ(half.size(), 2u) << "an overlap of exactly half the smaller height stays two lines";
    const auto more = PageReader::mergeRows({fragment("a", 0.1, 0.25, h), fragment("b", 0.5, 0.3125 - 0x1p-20, h)});
    ASSERT_EQ(more.size(), 1u) << "a hair more merges";

    // Left edges decide the order, not recognition order.
    const auto merged =
        PageReader::mergeRows({fragment("right", 0.6, 0.25, h, 0.9), fragment("left", 0.1, 0.26, h, 0.5)});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, "left right");
    EXPECT_DOUBLE_EQ(merged[0].confidence, 0.7);
    EXPECT_DOUBLE_EQ(merged[0].box.x, 0.1);
    EXPECT_DOUBLE_EQ(merged[0].box.y, 0.25);
    EXPECT_DOUBLE_EQ(merged[0].box.width, 0.7);
    EXPECT_DOUBLE_EQ(merged[0].box.height, 0.26 + h - 0.25);

    // The comparison takes the confidence as a percentage, always present.
    const PaperDiff::Input input = PageReader::diffInput(merged);
    const auto& lines = std::get<std::vector<PaperDiff::ReadLine>>(input.value);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "left right");
    ASSERT_TRUE(lines[0].conf);
    EXPECT_DOUBLE_EQ(*lines[0].conf, 70);
    EXPECT_EQ(PageReader::diffInput({}), PaperDiff::Input::lines({}));

    // Each word keeps its own confidence, as long as every piece has them.
    OCRLine left = fragment("left hand", 0.1, 0.26, h, 0.5);
    left.wordConfidences = {0.4, 0.6};
    OCRLine right = fragment("right", 0.6, 0.25, h, 0.9);
    right.wordConfidences = {0.9};
    const auto words = PageReader::mergeRows({right, left});
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].wordConfidences, (std::vector<double>{0.4, 0.6, 0.9}));
    const PaperDiff::Input wordInput = PageReader::diffInput(words);
    const auto& wordLines = std::get<std::vector<PaperDiff::ReadLine>>(wordInput.value);
    ASSERT_EQ(wordLines.size(), 1u);
    EXPECT_EQ(wordLines[0].wordConf.size(), 3u);
    EXPECT_DOUBLE_EQ(wordLines[0].wordConf[0], 40);
    EXPECT_DOUBLE_EQ(wordLines[0].wordConf[2], 90);
    right.wordConfidences.clear();
    EXPECT_TRUE(PageReader::mergeRows({right, left})[0].wordConfidences.empty());

    // The third overlaps the second but not the first: compared with the row's
    // first line only, it starts a row of its own.
    const auto chain = PageReader::mergeRows(
        {fragment("one", 0.1, 0.0, 0.1), fragment("two", 0.4, 0.04, 0.1), fragment("three", 0.7, 0.1, 0.1)});
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].text, "one two");
    EXPECT_EQ(chain[1].text, "three");
}

TEST(PageReaderTest, ARowJoinedFromAPieceReadTwoWaysIsReadTwoWays)
{
    // The joined line's other reading is the row with that piece read the
    // other way, its glyphs the row's with that piece's other glyphs; one
    // that says nothing of its piece says nothing of the row.
    const double h = 0.125;
    const auto glyphed = [&](std::string text, double x) {
        OCRLine line = fragment(text, x, 0.25, h);
        line.glyphs = {{std::move(text)}};
        return line;
    };
    OCRLine disputed = glyphed("b", 0.5);
    disputed.otherReadings = {{"d", {{"d", {"b"}}}}, {}};
    const auto merged = PageReader::mergeRows({disputed, glyphed("a", 0.1), glyphed("c", 0.7)});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, "a b c");
    EXPECT_EQ(merged[0].otherReadings,
              (std::vector<RecognisedReading>{{"a d c", {{"a"}, {"d", {"b"}}, {"c"}}}, {}}));
    // It goes on to the comparison with its glyphs.
    const PaperDiff::Input input = PageReader::diffInput(merged);
    const auto& lines = std::get<std::vector<PaperDiff::ReadLine>>(input.value);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].otherReadings,
              (std::vector<PaperDiff::OtherReading>{{"a d c", {{"a"}, {"d", {"b"}}, {"c"}}}, {}}));
    // Where a piece's glyphs are unknown, so are the joined reading's.
    const auto unknown = PageReader::mergeRows({disputed, fragment("a", 0.1, 0.25, h)});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].otherReadings, (std::vector<RecognisedReading>{{"a d"}, {}}));
}

TEST(PageReaderTest, FoldsLookAlikes)
{
    EXPECT_EQ(PageReader::fold("d\u043E\u0441ument"), "document");
    EXPECT_EQ(PageReader::fold("\u0434a"), "\u0434a") << "a Cyrillic letter outside the table stays";
    EXPECT_EQ(PageReader::fold("\u0392\u0395\u03A4\u0391 \u0501\u04BB"), "BETA dh");
}

TEST(PageReaderTest, ReadInOtherWritingOnlyMisreadLatinWordsAreFolded)
{
    // Greek "the keys", a Latin word misread with a Cyrillic O, and Russian
    // "juice", written in look-alikes alone.
    const std::string keys = "\u03A4\u03B1 \u03BA\u03BB\u03B5\u03B9\u03B4\u03B9\u03AC";
    const std::string juice = "\u0421\u041E\u041A";
    ScriptedTextRecogniser recogniser;
    recogniser.script(ImageOrientation::up, {recognised(keys + " D\u041ECUMENT " + juice, 0.1, 0.2)});
    const auto greek = PageReader::readOriented(kImage, ImageOrientation::up, recogniser, {"Grek"});
    ASSERT_EQ(greek.size(), 1u);
    EXPECT_EQ(greek[0].text, keys + " DOCUMENT " + juice);
    // Read in English alone, every look-alike folds, as it always has.
    const auto english = PageReader::readOriented(kImage, ImageOrientation::up, recogniser);
    ASSERT_EQ(english.size(), 1u);
    EXPECT_EQ(english[0].text, "Ta \u03BA\u03BB\u03B5\u03B9\u03B4\u03B9\u03AC DOCUMENT COK");
}

TEST(PageReaderTest, RecognisesInReadingOrder)
{
    ScriptedTextRecogniser recogniser;
    recogniser.script(ImageOrientation::up, {recognised("low", 0.1, 0.5), recognised("right", 0.6, 0.2),
                                             recognised("left", 0.1, 0.2), recognised("top", 0.3, 0.1)});
    const auto lines = PageReader::recognize(kImage, ImageOrientation::up, recogniser);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "top");
    EXPECT_EQ(lines[1].text, "left");
    EXPECT_EQ(lines[2].text, "right");
    EXPECT_EQ(lines[3].text, "low");
    EXPECT_EQ(lines[3].box, (OCRLine::Box{0.1, 0.5, 0.5, 0.03}));
    EXPECT_DOUBLE_EQ(lines[3].confidence, 0.8);

    // One orientation: folded before merging.
    const auto oriented = PageReader::readOriented(kImage, ImageOrientation::up, recogniser);
    ASSERT_EQ(oriented.size(), 3u);
    EXPECT_EQ(oriented[1].text, "left right");
}

// A page as a recogniser reads it whole, given.
struct GivenPage : TextRecogniser {
    RecognisedPage page;
    bool fails = false;
    std::vector<std::string> recognise(const TextImage&, ImageOrientation, const TextRecognitionRequest&) const override
    {
        return {};
    }
    RecognisedPage readPage(const TextImage&) const override
    {
        if (fails)
            throw Failure("The page could not be read.");
        return page;
    }
};

TEST(PageReaderTest, InkNoLineHoldsIsAMarkOfItsOwnInReadingOrder)
{
    GivenPage given;
    given.page.orientation = ImageOrientation::down;
    given.page.levelledDegrees = 1.5;
    given.page.lines = {recognised("first line", 0.1, 0.10), recognised("second line", 0.1, 0.20),
                        RecognisedLine{"", 0, 0.1, 0.30, 0.5, 0.03, {}, false, "Thai"}};
    given.page.ink = {
        // Print of the two lines: each word's ink inside its line.
        {0.10, 0.10, 0.2, 0.03}, {0.35, 0.10, 0.2, 0.03}, {0.10, 0.20, 0.2, 0.03}, {0.35, 0.20, 0.2, 0.03},
        // The line no model reads holds its own ink.
        {0.10, 0.30, 0.2, 0.03}, {0.35, 0.30, 0.2, 0.03},
        // A stroke through the second line is wider than any word of it.
        {0.08, 0.21, 0.5, 0.02},
        // Two touching pieces of a stamp under the lines: one mark.
        {0.20, 0.50, 0.10, 0.06}, {0.29, 0.52, 0.10, 0.06},
        // A picture in the margin, beside the first line.
        {0.01, 0.08, 0.05, 0.05}};
    const std::vector<OCRLine> lines = PageReader::read(kImage, given);
    std::vector<std::pair<std::string, bool>> seen;
    for (const OCRLine& line : lines) {
        seen.emplace_back(line.text.empty() ? line.unreadWriting : line.text, line.graphic);
        EXPECT_EQ(line.orientation, 3);
        EXPECT_EQ(line.levelled, 1.5);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"", true},
                                                               {"first line", false},
                                                               {"second line", false},
                                                               {"", true},
                                                               {"Thai", false},
                                                               {"", true}}));
    // The stamp's two pieces are one mark, as wide as both.
    EXPECT_NEAR(lines.back().box.x, 0.20, 1e-9);
    EXPECT_NEAR(lines.back().box.width, 0.19, 1e-9);

    // A page that cannot be read gives nothing.
    given.fails = true;
    EXPECT_TRUE(PageReader::read(kImage, given).empty());
}

// Print no line was read in on a photograph taken at a tilt: two rows of
// letters, each stepping down across the page, a little apart. Each row is
// a place of its own, so that what the person is shown of it is that row,
// never the page's whole print as one place.
TEST(PageReaderTest, TiltedRowsOfInkNoLineHoldsAreMarksOfTheirOwn)
{
    GivenPage given;
    constexpr double slope = 0.2679; // 15 degrees
    for (double top : {0.30, 0.318})
        for (int k = 0; k < 25; ++k)
            given.page.ink.push_back({0.1 + 0.014 * k, top + 0.014 * k * slope, 0.01, 0.012});
    const std::vector<OCRLine> lines = PageReader::read(kImage, given);
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(lines[k].graphic);
        EXPECT_NEAR(lines[k].box.y, k == 0 ? 0.30 : 0.318, 1e-9);
        EXPECT_NEAR(lines[k].box.height, 0.014 * 24 * slope + 0.012, 1e-9);
    }
}

// A row of a page set in two columns holds a line of each; the page is
// read down the left column, then down the right one, then on under both.
// Words a space apart stay one line, on a page in one column as well.
TEST(PageReaderTest, APageInColumnsIsReadDownEachColumnInTurn)
{
    const auto at = [](std::string text, double x, double y, double width) {
        return RecognisedLine{std::move(text), 0.9, x, y, width, 0.02};
    };
    const auto texts = [](const std::vector<OCRLine>& lines) {
        std::vector<std::string> out;
        for (const OCRLine& line : lines)
            out.push_back(line.text);
        return out;
    };
    GivenPage given;
    // The gutter, from 0.45 to 0.52, is wider than a line is tall.
    given.page.lines = {at("left one", 0.1, 0.10, 0.35),   at("right one", 0.52, 0.10, 0.3),
                        at("left two", 0.1, 0.145, 0.33),  at("right two", 0.52, 0.145, 0.2),
                        at("left three", 0.1, 0.19, 0.34), at("right three", 0.52, 0.19, 0.25),
                        at("DOCUMENT 0123 4567 89ab cdef", 0.1, 0.27, 0.5)};
    EXPECT_EQ(texts(PageReader::read(kImage, given)),
              (std::vector<std::string>{"left one", "left two", "left three", "right one", "right two",
                                        "right three", "DOCUMENT 0123 4567 89ab cdef"}));

    given.page.lines = {at("Landlord:", 0.1, 0.10, 0.1), at("Anna Berg", 0.215, 0.10, 0.15),
                        at("Tenant:", 0.1, 0.145, 0.1), at("Omar Haddad", 0.215, 0.145, 0.15),
                        at("Keys: two sets", 0.1, 0.19, 0.3)};
    EXPECT_EQ(texts(PageReader::read(kImage, given)),
              (std::vector<std::string>{"Landlord: Anna Berg", "Tenant: Omar Haddad", "Keys: two sets"}));
}

// The writings a signed text's letters are in, most letters first: what the
// recogniser is told to expect of a page checked against it.
TEST(PageReaderTest, TheWritingsOfASignedTextMostLettersFirst)
{
    const struct {
        const char* text;
        std::vector<std::string> writings;
    } cases[] = {
        {"Rent: 900 a month", {"Latn"}},
        // A Thai text under a short English heading: Thai leads.
        {"LEASE\nผู้ให้เช่าตกลงให้เช่าห้องชุด", {"Thai", "Latn"}},
        // English with a name in Thai: English leads.
        {"The tenant, สมชาย, pays the rent monthly", {"Latn", "Thai"}},
        {"Арендатор платит Smith", {"Cyrl", "Latn"}},
        // Figures, signs and marks alone are in no writing.
        {"2,500.00 — 12/05", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageReader::signedWritings(c.text), c.writings) << c.text;
}

TEST(PageReaderTest, Downscaling)
{
    const auto pixels = [](int w, int h) {
        return std::make_shared<const std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4, 200);
    };
    const PageImage photo{4032, 3024, pixels(4032, 3024)};
    const auto small = PageReader::downscaled(photo, 3024);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 3024);
    EXPECT_EQ(small->height, 2268);
    EXPECT_EQ((*small->bgra)[0], 200);
    EXPECT_EQ((*small->bgra)[3], 255);

    const PageImage page{2000, 1500, pixels(2000, 1500)};
    const auto same = PageReader::downscaled(page, 3024);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bgra, page.bgra) << "small enough: the image itself";

    // Two black and two white pixels average to grey.
    const PageImage two{2, 2, std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
                                  0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255})};
    const auto one = PageReader::downscaled(two, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one->bgra, (std::vector<std::uint8_t>{128, 128, 128, 255}));

    EXPECT_FALSE(PageReader::downscaled(PageImage{4000, 3000, pixels(10, 10)}, 100)) << "pixels missing";
    EXPECT_FALSE(PageReader::downscaled(PageImage{2, 1, pixels(2, 1)}, 1)) << "a side of no pixels";
}

} } // namespace
} // namespace velmora
