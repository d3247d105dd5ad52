#include "VelmoraVault/Platform/TextRecogniser/TesseractRecogniser.h"
#include "VelmoraVault/Platform/TextRecogniser/PageFinder.h"

#include "VelmoraVault/Platform/TempFolder.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/text/TextRaster.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

TextImage viewOf(const text::GreyImage& image)
{
    return {image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width),
            TextImage::Format::grey8};
}

// Index of the first line that contains `piece`, or -1.
int lineWith(const std::vector<std::string>& lines, const std::string& piece)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(piece) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

// A heading, the two lines of a passport zone and small print below, on a page
// tall enough that the small print is under 0.015 of its height.
text::GreyImage page()
{
    return text::drawLines(text::kOcrBFont,
                           {{"PASSPORT", 48},
                            {"P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<", 36},
                            {"X123456785UTO8502142F3109214A1B2C3<<<<<<<<74", 36},
                            {"VALID FOR ALL COUNTRIES", 16}},
                           40, 24, 1600);
}

TEST(TesseractRecogniserTest, LinesInReadingOrderWithoutSmallPrint)
{
    TextRecognitionRequest request;
    request.minimumTextHeight = 0.015;
    request.customWords = {"<<<<<<<<<<"};
    const text::GreyImage image = page();
    const auto lines = TesseractRecogniser::shared().recognise(viewOf(image), ImageOrientation::up, request);

    const int heading = lineWith(lines, "PASSPORT");
    const int names = lineWith(lines, "P<UTOSPEC");
    const int numbers = lineWith(lines, "8502142");
    ASSERT_GE(heading, 0);
    EXPECT_GT(names, heading);
    EXPECT_GT(numbers, names);
    EXPECT_EQ(lineWith(lines, "COUNTRIES"), -1);
}

// Three lines of a page, the middle one printed in grey of the given
// lightness (0 black, 1 paper white), as a faded or grey-printed line is.
text::GreyImage pageWithGreyLine(double lightness, int blur)
{
    const text::GreyImage drawn = text::drawLines("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                  {{"Rent is paid on the first day of each month", 30},
                                                   {"The tenant waives the deposit in full", 30},
                                                   {"Either side may end it with a month of notice", 30}},
                                                  40, 18, 900);
    text::GreyImage page = drawn;
    // The middle line's band: the first line's height and gap below the margin.
    for (int y = 40 + 30 + 9; y < 40 + 2 * 30 + 18 + 9 && y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            std::uint8_t& p = page.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width) +
                                          static_cast<std::size_t>(x)];
            p = static_cast<std::uint8_t>(255 - (255 - p) * (1 - lightness));
        }
    return blur > 0 ? text::blurred(page, blur) : page;
}

// Grey print reads as a person sees it, once the page's contrast is evened
// for a page on which every line counts; without that, the global threshold
// drops it.
TEST(TesseractRecogniserTest, GreyPrintIsReadOnAPageWhoseEveryLineCounts)
{
    TextRecognitionRequest page;
    page.everyLineOfInk = true;
    for (const double lightness : {0.3, 0.58, 0.75}) {
        for (const int blur : {0, 1}) {
            SCOPED_TRACE(std::to_string(lightness) + " blur " + std::to_string(blur));
            const text::GreyImage image = pageWithGreyLine(lightness, blur);
            const auto lines = TesseractRecogniser::shared().recognise(viewOf(image), ImageOrientation::up, page);
            std::string read;
            for (const std::string& line : lines)
                read += "[" + line + "] ";
            SCOPED_TRACE(read);
            EXPECT_GE(lineWith(lines, "waives the deposit"), 0);
            EXPECT_GE(lineWith(lines, "first day"), 0);
            EXPECT_GE(lineWith(lines, "month of notice"), 0);
        }
    }
    const text::GreyImage faint = pageWithGreyLine(0.75, 0);
    EXPECT_EQ(lineWith(TesseractRecogniser::shared().recognise(viewOf(faint), ImageOrientation::up, {}),
                       "waives the deposit"),
              -1)
        << "a request for text alone keeps the plain threshold";
}

// A pen's stroke where a line of print would stand is a line of ink, found
// by the layout and returned unsure to a request for every line of ink; a
// request for text never gets a line without text.
TEST(TesseractRecogniserTest, AStrokeIsALineOfInkOnAPageWhoseEveryLineCounts)
{
    text::GreyImage image = pageWithGreyLine(0, 0);
    // A pen's stroke, a few waves across where a line of print would stand,
    // below the text.
    for (int x = 60; x < 700; ++x) {
        const int middle = 243 + static_cast<int>(10 * std::sin(x / 9.0));
        for (int y = middle - 2; y <= middle + 2; ++y)
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)] = 0;
    }
    TextRecognitionRequest every;
    every.everyLineOfInk = true;
    const auto all = TesseractRecogniser::shared().recogniseLines(viewOf(image), ImageOrientation::up, every);
    const auto unread = std::find_if(all.begin(), all.end(), [](const RecognisedLine& line) {
        return line.y > 220.0 / 900 && line.y < 260.0 / 900;
    });
    ASSERT_NE(unread, all.end()) << "the stroke is a line of ink";
    EXPECT_LT(unread->confidence, 0.5);
    const auto text = TesseractRecogniser::shared().recogniseLines(viewOf(image), ImageOrientation::up, {});
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](const RecognisedLine& line) { return line.text.empty(); }));
}

// The word list the engine loads is a file for as long as it loads: it is
// made in this user's own temporary folder, never in the shared one, where
// others could read it and where a crash would leave it for good.
TEST(TesseractRecogniserTest, TheWordListIsMadeInThisUsersOwnTemporaryFolder)
{
    namespace fs = std::filesystem;
    test::TempHome home;
    const fs::path shared = home.root() / "shared-tmp";
    const fs::path runtime = home.root() / "runtime";
    fs::create_directories(shared);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const test::ScopedVariable sharedTmp("TMPDIR", shared.string());
    const test::ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime.string());
    const fs::path own = userTempFolder();

    // What is made in either folder while the page is read.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int sharedWatch = ::inotify_add_watch(watch, shared.c_str(), IN_CREATE);
    const int ownWatch = ::inotify_add_watch(watch, own.c_str(), IN_CREATE);
    ASSERT_GE(sharedWatch, 0);
    ASSERT_GE(ownWatch, 0);

    TextRecognitionRequest request;
    request.customWords = {"<<<<<<<<<<"};
    const text::GreyImage image = page();
    EXPECT_GE(lineWith(TesseractRecogniser::shared().recognise(viewOf(image), ImageOrientation::up, request), "P<UTO"),
              0);

    std::vector<std::pair<int, std::string>> made;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            made.emplace_back(event->wd, event->len > 0 ? std::string(event->name) : std::string());
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, ownWatch) << made[0].second;
    EXPECT_EQ(made[0].second.rfind("velmora-words-", 0), 0u) << made[0].second;
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_FALSE(fs::exists(own / made[0].second)) << "the list goes once it is loaded";
}

TEST(TesseractRecogniserTest, TurnedColourFramesReadUpright)
{
    // The same page stored sideways in BGRA, as a camera held on its side
    // delivers it; with no height limit the small print is read as well.
    const text::GreyImage turned = text::turnedCounterClockwise(page());
    const std::vector<std::uint8_t> bgra = text::toBGRA(turned);
    const TextImage view{bgra.data(), turned.width, turned.height, static_cast<std::size_t>(turned.width) * 4,
                         TextImage::Format::bgra8};
    const auto lines = TesseractRecogniser::shared().recognise(view, ImageOrientation::right, {});

    const int names = lineWith(lines, "P<UTOSPEC");
    ASSERT_GE(names, 0);
    EXPECT_GT(lineWith(lines, "8502142"), names);
    EXPECT_GT(lineWith(lines, "COUNTRIES"), names);
}

TEST(TesseractRecogniserTest, LineBoxesDescribeTheUprightImage)
{
    // Sideways in storage, read at orientation 6: the boxes are those of the
    // upright page, top to bottom, each line far wider than tall.
    const text::GreyImage turned = text::turnedCounterClockwise(page());
    const TextImage view = viewOf(turned);
    const auto lines = TesseractRecogniser::shared().recogniseLines(view, ImageOrientation::right, {});
    ASSERT_GE(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_GE(lines[i].confidence, 0.0);
        EXPECT_LE(lines[i].confidence, 1.0);
        EXPECT_GT(lines[i].width * turned.height, 3 * lines[i].height * turned.width);
        EXPECT_LE(lines[i].x + lines[i].width, 1.0);
        if (i > 0) {
            EXPECT_GT(lines[i].y, lines[i - 1].y);
        }
    }
    // Read as stored, the page's lines run down the image and are not read.
    EXPECT_TRUE(TesseractRecogniser::shared().recogniseLines(view, ImageOrientation::up, {}).empty());
}

TEST(TesseractRecogniserTest, AFixedPitchBlockIsReadInItsCharacterSetAndWithinBounds)
{
    // Sixteen lines of 44 characters, more cells than a code zone ever has:
    // the first lines are read, only in the characters asked for, and the
    // rest is left rather than read cell by cell at length.
    const std::vector<text::Line> lines(16, text::Line{std::string("X123456785UTO8502142F3109214A1B2C3<<<<<<<<74"), 20});
    const text::GreyImage image = text::drawLines(text::kOcrBFont, lines);
    TextRecognitionRequest request;
    request.characterSet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";
    request.fixedPitchBlock = true;
    const auto read = TesseractRecogniser::shared().recogniseLines(viewOf(image), ImageOrientation::up, request);
    ASSERT_FALSE(read.empty());
    EXPECT_LT(read.size(), lines.size());
    for (const RecognisedLine& line : read) {
        SCOPED_TRACE(line.text);
        EXPECT_EQ(line.text.find_first_not_of(request.characterSet + "?"), std::string::npos);
    }
}

TEST(TesseractRecogniserTest, AFixedPitchBlockIsReadByTheLayoutOfItsLines)
{
    // Lines of 44 cells drawn with digits where the layout allows letters
    // only and letters where it allows digits only (0 for O, 8 for B, S for
    // 5 and so on): read with the line's layout, every such cell comes back in
    // the kind its position allows and every other cell exactly as drawn; a
    // line of no layout's length is left out.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(44, 'A'), "P<G8R18IDUNN1<<ADA0B1<5OLO<<<<<<<<<<<<<<<<<<"},
        {"XXXXXXXXXNAAANNNNNNNANNNNNNNXXXXXXXXXXXXXXNN", "IS0J8HT9LSG8RB5OZI4ZF3IO9ZIBZE184226B<<<<<O6"},
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (const auto& [layout, drawn] : cases) {
        SCOPED_TRACE(drawn);
        TextRecognitionRequest request;
        request.characterSet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";
        request.fixedPitchBlock = true;
        request.lineLayouts = {layout};
        std::vector<text::Line> lines(2);
        lines[0].text = drawn;
        lines[1].text = "NOT<A<ZONE<LINE<<<<<<<<<<<<<<<<<<<<<<<";
        const text::GreyImage image = text::drawLines(text::kOcrBFont, lines);
        const auto read = TesseractRecogniser::shared().recognise(viewOf(image), ImageOrientation::up, request);
        ASSERT_EQ(read.size(), 1u);
        ASSERT_EQ(read[0].size(), drawn.size());
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            SCOPED_TRACE("position " + std::to_string(k + 1) + ", read " + read[0]);
            const bool drawnAllowed = layout[k] == 'X' || drawn[k] == '<' || (layout[k] == 'N') == isDigit(drawn[k]);
            if (drawnAllowed) {
                EXPECT_EQ(read[0][k], drawn[k]);
            } else {
                EXPECT_NE(read[0][k], '<');
                EXPECT_EQ(isDigit(read[0][k]), layout[k] == 'N');
            }
        }
    }
}

// A line read again is read in the models of the writings named and no
// other: Thai evened and as photographed, each reading in Thai
// letters with its words' confidences and glyphs; in English alone, never a
// Thai letter; in a writing no model here reads, not at all.
TEST(TesseractRecogniserTest, ALineIsReadAgainOnlyInTheModelsOfTheWritingsNamed)
{
    const TesseractRecogniser& recogniser = TesseractRecogniser::shared();
    ASSERT_TRUE(recogniser.readableWritings().contains("Thai"));
    // "Somsri Meesuk", a name in Thai.
    const std::string name = "\u0E2A\u0E21\u0E28\u0E23\u0E35 \u0E21\u0E35\u0E2A\u0E38\u0E02";
    const text::GreyImage line =
        text::drawLines("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", {{name, 40}}, 12, 8);
    const auto thaiLetters = [](const std::string& text) {
        // U+0E00 to U+0E7F in UTF-8.
        for (std::size_t k = 0; k + 1 < text.size(); ++k)
            if (static_cast<unsigned char>(text[k]) == 0xE0 &&
                (static_cast<unsigned char>(text[k + 1]) == 0xB8 || static_cast<unsigned char>(text[k + 1]) == 0xB9))
                return true;
        return false;
    };
    const std::vector<RecognisedLine> inThai = recogniser.readLineIn(viewOf(line), {"Thai"});
    ASSERT_EQ(inThai.size(), 2u);
    for (const RecognisedLine& reading : inThai) {
        SCOPED_TRACE(reading.text);
        EXPECT_TRUE(thaiLetters(reading.text));
        EXPECT_FALSE(reading.glyphs.empty());
        EXPECT_FALSE(reading.wordConfidences.empty());
    }
    for (const RecognisedLine& reading : recogniser.readLineIn(viewOf(line), {"Latn"}))
        EXPECT_FALSE(thaiLetters(reading.text)) << reading.text;
    EXPECT_THROW(recogniser.readLineIn(viewOf(line), {"Zzzz"}), TextRecogniser::Failure);
}

TEST(TesseractRecogniserTest, BlankPaperHasNoLines)
{
    const std::vector<std::uint8_t> paper(300 * 200, 255);
    const TextImage view{paper.data(), 300, 200, 300, TextImage::Format::grey8};
    EXPECT_TRUE(TesseractRecogniser::shared().recognise(view, ImageOrientation::left, {}).empty());
}

TEST(TesseractRecogniserTest, LeptonicaSaysNothingOnStandardError)
{
    const TesseractRecogniser recogniser;
    // What tesseract's layout does with a strip now and then: a box asked
    // of a picture it lies outside.
    ::testing::internal::CaptureStderr();
    Pix* pix = pixCreate(100, 100, 1);
    Box* outside = boxCreate(500, 500, 10, 10);
    Box* found = nullptr;
    EXPECT_NE(pixClipBoxToForeground(pix, outside, nullptr, &found), 0);
    boxDestroy(&outside);
    pixDestroy(&pix);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(TesseractRecogniserTest, ViewsThatDoNotFitTheirPixelsAreRefused)
{
    const std::uint8_t pixels[8] = {};
    const TextImage cases[] = {
        {nullptr, 2, 2, 2, TextImage::Format::grey8},
        {pixels, 0, 2, 2, TextImage::Format::grey8},
        {pixels, 2, 2, 1, TextImage::Format::grey8},
        {pixels, 2, 1, 4, TextImage::Format::bgra8},
        {pixels, 40000, 1, 40000, TextImage::Format::grey8},
    };
    for (const TextImage& view : cases)
        EXPECT_THROW(TesseractRecogniser::shared().recognise(view, ImageOrientation::up, {}), TextRecogniser::Failure);
}

TEST(UprightGreyTest, EveryOrientation)
{
    // Stored 3 × 2:  1 2 3
    //                4 5 6
    const std::uint8_t stored[6] = {1, 2, 3, 4, 5, 6};
    const TextImage view{stored, 3, 2, 3, TextImage::Format::grey8};
    struct Case {
        ImageOrientation orientation;
        int width;
        std::vector<std::uint8_t> upright;
    } cases[] = {
        {ImageOrientation::up, 3, {1, 2, 3, 4, 5, 6}},
        {ImageOrientation::upMirrored, 3, {3, 2, 1, 6, 5, 4}},
        {ImageOrientation::down, 3, {6, 5, 4, 3, 2, 1}},
        {ImageOrientation::downMirrored, 3, {4, 5, 6, 1, 2, 3}},
        {ImageOrientation::leftMirrored, 2, {1, 4, 2, 5, 3, 6}},
        {ImageOrientation::right, 2, {4, 1, 5, 2, 6, 3}},
        {ImageOrientation::rightMirrored, 2, {6, 3, 5, 2, 4, 1}},
        {ImageOrientation::left, 2, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        UprightGrey g = uprightGrey(view, c.orientation);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, 6 / c.width);
        EXPECT_EQ(g.pixels, c.upright);
        // Each upright pixel is found again where it is stored.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const PageCorners::Point at = storedPoint(c.orientation, 3, 2, {static_cast<double>(x), static_cast<double>(y)});
                ASSERT_TRUE(at.x >= 0 && at.x < 3 && at.y >= 0 && at.y < 2) << x << "," << y;
                EXPECT_EQ(stored[static_cast<int>(at.y) * 3 + static_cast<int>(at.x)],
                          g.pixels[static_cast<std::size_t>(y * g.width + x)])
                    << x << "," << y;
            }
    }
}

TEST(UprightGreyTest, ColourBecomesLumaAndRowPaddingIsSkipped)
{
    // Two pixels per row, one padding byte pair at each row's end.
    const std::uint8_t bgra[] = {255, 255, 255, 255, 0, 0, 0, 255, 9, 9,
                                 0, 0, 255, 255, 255, 0, 0, 255, 9, 9};
    const TextImage view{bgra, 2, 2, 10, TextImage::Format::bgra8};
    UprightGrey g = uprightGrey(view, ImageOrientation::up);
    EXPECT_EQ(g.pixels, (std::vector<std::uint8_t>{255, 0, 77, 29}));
    // Rows of an odd width, padded, with colours that round either way and
    // the brightest of each: every pixel's grey is its own, wherever it
    // stands in its row and at every turn.
    constexpr int w = 5, h = 3, rowBytes = w * 4 + 4;
    std::vector<std::uint8_t> colour(static_cast<std::size_t>(rowBytes) * h, 0xee);
    std::vector<std::uint8_t> luma;
    for (int k = 0; k < w * h; ++k) {
        const std::uint8_t b = static_cast<std::uint8_t>(k * 97 % 256), gr = static_cast<std::uint8_t>(k * 53 % 256),
                           r = static_cast<std::uint8_t>(255 - k * 31 % 256);
        std::uint8_t* at = colour.data() + (k / w) * rowBytes + (k % w) * 4;
        at[0] = k == 7 ? 255 : b;
        at[1] = k == 7 ? 255 : gr;
        at[2] = k == 7 ? 255 : r;
        at[3] = static_cast<std::uint8_t>(k);
        luma.push_back(static_cast<std::uint8_t>((29u * at[0] + 150u * at[1] + 77u * at[2] + 128u) >> 8));
    }
    const TextImage coloured{colour.data(), w, h, rowBytes, TextImage::Format::bgra8};
    for (const ImageOrientation turn :
         {ImageOrientation::up, ImageOrientation::upMirrored, ImageOrientation::down, ImageOrientation::downMirrored,
          ImageOrientation::leftMirrored, ImageOrientation::right, ImageOrientation::rightMirrored,
          ImageOrientation::left}) {
        SCOPED_TRACE(static_cast<int>(turn));
        const UprightGrey turned = uprightGrey(coloured, turn);
        ASSERT_EQ(turned.pixels.size(), luma.size());
        for (int y = 0; y < turned.height; ++y)
            for (int x = 0; x < turned.width; ++x) {
                const PageCorners::Point at =
                    storedPoint(turn, w, h, {static_cast<double>(x), static_cast<double>(y)});
                EXPECT_EQ(turned.pixels[static_cast<std::size_t>(y * turned.width + x)],
                          luma[static_cast<std::size_t>(static_cast<int>(at.y) * w + static_cast<int>(at.x))])
                    << x << "," << y;
            }
    }
    EXPECT_EQ(luma[7], 255);
    // A grey image's rows are padded too.
    const std::uint8_t grey[] = {1, 2, 3, 9, 4, 5, 6, 9};
    EXPECT_EQ(uprightGrey({grey, 3, 2, 4, TextImage::Format::grey8}, ImageOrientation::up).pixels,
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

} } // namespace
} // namespace velmora
