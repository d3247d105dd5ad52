/*
 * Checks the brand fonts from their names down to the pixels. The first tests compare plain
 * values: the sentence about missing families, the type scale and the list of families a spec asks
 * for. Others need the registered font files and ask which family really draws a letter. The last
 * test starts itself again in two home folders and compares what the two runs drew and said.
 */
#include "Velmora/Style/FontFile.h"
#include "Velmora/Style/Typeface.h"
#include "tests/support/common/FreshRun.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/fonts/Fonts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <filesystem>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

// Families are matched by their whole name, letter case included, and other installed ones are
// ignored. The missing names come serif first, whatever the order of the list, so an empty list
// gives "MISSING FONTS: Newsreader, Spline Sans Mono. The screen is substituting."
TEST(TypefaceTest, BrandFontSentenceNamesWhatIsMissing)
{
    struct Case {
        const char* name;
        QStringList available;
        QString expected;
    };
    const QString suffix = QStringLiteral(". The screen is substituting.");
    const Case cases[] = {
        {"both present", {"Spline Sans Mono", "Newsreader", "DejaVu Sans"}, "Brand fonts loaded."},
        {"serif missing", {"Spline Sans Mono"}, "MISSING FONTS: Newsreader" + suffix},
        {"mono missing", {"Newsreader"}, "MISSING FONTS: Spline Sans Mono" + suffix},
        {"both missing, serif first", {}, "MISSING FONTS: Newsreader, Spline Sans Mono" + suffix},
        {"a name differing in case counts as missing", {"spline sans mono", "Newsreader"},
         "MISSING FONTS: Spline Sans Mono" + suffix},
        {"a weight's own family is not the family", {"Spline Sans Mono Medium", "Newsreader Light"},
         "MISSING FONTS: Newsreader, Spline Sans Mono" + suffix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is handed in, so the result does not depend on the fonts of the machine running
        // the test.
        EXPECT_EQ(Typeface::missingBrandFontsMessage(c.available), c.expected);
    }
}

TEST(TypefaceTest, RegisteredBrandFontsAreFound)
{
    // The set-up step fetches the font files; without them there is nothing
    // to register here.
    if (!QDir(QStringLiteral(VELMORA_FONT_DIR)).exists(QStringLiteral("newsreader-latin-400-normal.woff"))) {
        GTEST_SKIP() << "brand font files are not installed (scripts/setup.d/fonts)";
    }
    // main() has already registered the fonts, so this is a second call, and the families must
    // still be found after it.
    Typeface::registerBrandFonts();
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("Spline Sans Mono")));
    EXPECT_TRUE(families.contains(QStringLiteral("Newsreader")));
    // Called without a list, the sentence is about the fonts this process really has.
    EXPECT_EQ(Typeface::missingBrandFontsMessage(), QStringLiteral("Brand fonts loaded."));
    // The weights the kit uses come from their own files.
    EXPECT_TRUE(families.contains(QStringLiteral("Spline Sans Mono Medium")));
    EXPECT_TRUE(families.contains(QStringLiteral("Newsreader Light")));
}

// The limits are tested from both sides. A heading of 34 is already a large title and 33.9 is not.
// A locator of 16 is still body text with tracking 1, and 16.01 moves to title2 with tracking 2.
TEST(TypefaceTest, HeadingAndLocatorThresholdsAreExact)
{
    EXPECT_EQ(TypeScale::heading(34).style, TextStyle::largeTitle);
    EXPECT_EQ(TypeScale::heading(33.9).style, TextStyle::title);
    EXPECT_EQ(TypeScale::heading(30).style, TextStyle::title);
    EXPECT_EQ(TypeScale::heading(34).family, Family::serif);
    EXPECT_EQ(TypeScale::heading(34).weight, Weight::light);

    struct Case {
        qreal size;
        TextStyle style;
        qreal tracking;
    };
    for (const Case& c : {Case{16, TextStyle::body, 1}, Case{16.01, TextStyle::title2, 2}, Case{20, TextStyle::title2, 2},
                          Case{22, TextStyle::title2, 2}, Case{12, TextStyle::body, 1}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(TypeScale::locator(c.size).style, c.style);
        EXPECT_EQ(TypeScale::locator(c.size).tracking, c.tracking);
    }
}

TEST(TypefaceTest, TypeScaleRows)
{
    struct Case {
        const char* name;
        TypeSpec spec;
        qreal size;
        TextStyle style;
        Weight weight;
        qreal tracking;
        bool upper;
    };
    // The copy word has the size and tracking of the chip but keeps its letter case, so the
    // capitals need a column of their own.
    const Case cases[] = {
        {"note", TypeScale::note, 13.5, TextStyle::body, Weight::regular, 0, false},
        {"why", TypeScale::why, 12, TextStyle::footnote, Weight::regular, 0, false},
        {"tag", TypeScale::tag, 11, TextStyle::caption, Weight::regular, 2.2, true},
        {"chip", TypeScale::stateChip, 11, TextStyle::caption, Weight::regular, 1.6, true},
        {"readout label", TypeScale::readoutLabel, 11, TextStyle::caption, Weight::regular, 1.6, true},
        {"readout value", TypeScale::readoutValue, 13, TextStyle::footnote, Weight::regular, 0, false},
        {"copy word", TypeScale::copyWord, 11, TextStyle::caption, Weight::regular, 1.6, false},
        {"said headline", TypeScale::saidHeadline, 12.5, TextStyle::footnote, Weight::regular, 0, false},
        {"said detail", TypeScale::saidDetail, 10, TextStyle::caption2, Weight::regular, 0, false},
        {"tiny", TypeScale::tinyButton, 12.5, TextStyle::footnote, Weight::regular, 0, false},
        {"go title", TypeScale::goTitle, 15.5, TextStyle::headline, Weight::medium, 0, false},
        {"go arrow", TypeScale::goArrow, 15.5, TextStyle::headline, Weight::regular, 0, false},
        {"choice selected", TypeScale::choice(true), 15, TextStyle::body, Weight::medium, 0, false},
        {"choice", TypeScale::choice(false), 15, TextStyle::body, Weight::regular, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All these rows are set in the mono face, so the family is checked here and has no
        // column.
        EXPECT_EQ(c.spec.family, Family::mono);
        // Sizes and tracking are compared without any tolerance, so a value such as 2.2 kept at a
        // lower precision would fail.
        EXPECT_EQ(c.spec.size, c.size);
        EXPECT_EQ(c.spec.style, c.style);
        EXPECT_EQ(c.spec.weight, c.weight);
        EXPECT_EQ(c.spec.tracking, c.tracking);
        EXPECT_EQ(c.spec.upperCase, c.upper);
    }
    EXPECT_EQ(TypeScale::note.lineSpacing, 5);
    EXPECT_EQ(TypeScale::why.lineSpacing, 4);
}

TEST(TypefaceTest, SizesAreLogicalPixelsAndWeightsMapToTheirFamilies)
{
    const QFont note = Typeface::font(TypeScale::note);
    // QFontInfo gives whole pixels, so 13.5 can come back as 13 or 14. Both are 0.5 away and pass,
    // while a size read as points at a higher resolution would not.
    EXPECT_NEAR(QFontInfo(note).pixelSize(), 13.5, 0.6);
    EXPECT_EQ(note.letterSpacing(), 0);
    // Qt keeps letter spacing in steps of 1/64. 2.2 lies between 140/64 = 2.1875 and 141/64 =
    // 2.203, and either is within one step.
    EXPECT_NEAR(Typeface::font(TypeScale::tag).letterSpacing(), 2.2, 1.0 / 64);
    // The order is the order of fallback: first the weight's own family with its subsets, then the
    // regular family with its own. Regular text, as in the note below, starts at the regular
    // family and has only that part.
    EXPECT_EQ(Typeface::familiesFor(TypeScale::goTitle),
              (QStringList{QStringLiteral("Spline Sans Mono Medium"), QStringLiteral("Spline Sans Mono Medium latin-ext"),
                           QStringLiteral("Spline Sans Mono"), QStringLiteral("Spline Sans Mono latin-ext")}));
    EXPECT_EQ(Typeface::familiesFor(TypeScale::heading(28)),
              (QStringList{QStringLiteral("Newsreader Light"), QStringLiteral("Newsreader Light latin-ext"),
                           QStringLiteral("Newsreader Light vietnamese"), QStringLiteral("Newsreader"),
                           QStringLiteral("Newsreader latin-ext"), QStringLiteral("Newsreader vietnamese")}));
    EXPECT_EQ(Typeface::familiesFor(TypeScale::note),
              (QStringList{QStringLiteral("Spline Sans Mono"), QStringLiteral("Spline Sans Mono latin-ext")}));
}

TEST(TypefaceTest, LettersBeyondLatinComeFromTheBrandSubsets)
{
    Typeface::registerBrandFonts();
    // Which family draws each character of a line.
    const auto drawnIn = [](const QFont& font, const QString& text) {
        // The layout does the same font matching as drawn text, so the glyph runs name the face
        // really used and not just the one asked for.
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        for (int i = 0; i < text.size(); ++i) {
            // Asking for one position at a time gives one entry per UTF-16 unit. A position
            // without glyphs adds an empty name, so the list stays in step with the text.
            const auto runs = layout.glyphRuns(i, 1);
            families << (runs.isEmpty() ? QString() : runs.first().rawFont().familyName());
        }
        return families;
    };
    // Plain Latin stays in the family's own file; the Polish and Czech
    // letters come from its latin-ext file, not from a system face.
    EXPECT_EQ(drawnIn(Typeface::font(TypeScale::note), QStringLiteral(u"Łukasz ř")),
              (QStringList{QStringLiteral("Spline Sans Mono latin-ext"), QStringLiteral("Spline Sans Mono"),
                           QStringLiteral("Spline Sans Mono"), QStringLiteral("Spline Sans Mono"),
                           QStringLiteral("Spline Sans Mono"), QStringLiteral("Spline Sans Mono"),
                           QStringLiteral("Spline Sans Mono"), QStringLiteral("Spline Sans Mono latin-ext")}));
    // Only the fifth letter is missing from the Latin file, so the fallback must change the face
    // for that letter alone and return to the first family for the last one.
    EXPECT_EQ(drawnIn(Typeface::font(TypeScale::heading(28)), QStringLiteral(u"Nguyễn")),
              (QStringList{QStringLiteral("Newsreader Light"), QStringLiteral("Newsreader Light"),
                           QStringLiteral("Newsreader Light"), QStringLiteral("Newsreader Light"),
                           QStringLiteral("Newsreader Light vietnamese"), QStringLiteral("Newsreader Light")}));
    // A letter no brand file has comes from a system face with a real glyph.
    const QStringList han = drawnIn(Typeface::font(TypeScale::note), QStringLiteral(u"王"));
    ASSERT_EQ(han.size(), 1);
    // Testing the start of the name also turns down families that only add a subset or a weight to
    // it.
    EXPECT_FALSE(han[0].startsWith(monoFamily));
    EXPECT_FALSE(han[0].isEmpty());
}

namespace {

// Names the environment variable that decides which part the last test plays. Its value is the
// path the picture is written to; unset or empty means the outer run.
constexpr const char* drawInto = "VELMORA_TEST_DRAW_INTO";

// The kit's text in the mono face, the light serif of the headings and the
// medium mono of the titles, drawn black on white.
QImage kitText()
{
    // Size and format are fixed so that the bytes of two runs can be compared: 480 * 150 * 4 =
    // 288000 each.
    QImage image(480, 150, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(Typeface::font(TypeScale::note));
    painter.drawText(QPointF(10, 30), QStringLiteral("7f3a 09c2 Ada Lovelace"));
    painter.setFont(Typeface::font(TypeScale::heading(28)));
    painter.drawText(QPointF(10, 80), QStringLiteral("Your mark"));
    painter.setFont(Typeface::font(TypeScale::goTitle));
    painter.drawText(QPointF(10, 130), QStringLiteral("Print or share"));
    return image;
}

} // namespace

// The test has two parts in one body. The outer run prepares a home folder without fonts and one
// whose fonts carry brand names, then starts this same test once in each. The inner run finds the
// variable set, writes its picture, the font files offered to it and its sentence about the fonts,
// and returns. The outer run then compares the files.
TEST(TypefaceTest, FontsOfThePersonsOwnWithBrandNamesChangeNothingOnScreen)
{
    const QStringList brandNames{QStringLiteral("Spline Sans Mono"), QStringLiteral("Newsreader Light"),
                                 QStringLiteral("Spline Sans Mono Medium")};
    if (const QByteArray out = qgetenv(drawInto); !out.isEmpty()) {
        // The run in the home folder given: the fonts were registered at start.
        const QImage image = kitText();
        QFile file(QString::fromLocal8Bit(out));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the raw pixels are written, without any header, so equal files mean equal pictures.
        file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        QFile listed(QString::fromLocal8Bit(out) + QStringLiteral(".offered"));
        ASSERT_TRUE(listed.open(QIODevice::WriteOnly));
        std::vector<std::string> families;
        for (const QString& name : brandNames) families.push_back(name.toStdString());
        // One path goes on each line. The last line break leaves an empty entry when the list is
        // split again, which the filters below do not match.
        for (const std::string& path : velmora::test::offeredFontFiles(families)) listed.write((path + "\n").c_str());
        QFile said(QString::fromLocal8Bit(out) + QStringLiteral(".said"));
        ASSERT_TRUE(said.open(QIODevice::WriteOnly));
        said.write(Typeface::missingBrandFontsMessage().toUtf8());
        // Without this return the inner run would go on to start inner runs of its own.
        return;
    }
    if (!QDir(QStringLiteral(VELMORA_FONT_DIR)).exists(QStringLiteral("newsreader-latin-400-normal.woff"))) {
        GTEST_SKIP() << "brand font files are not installed (scripts/setup.d/fonts)";
    }
    // The folder has to outlast both runs and the reading of their files, so it is held until the
    // end of the test.
    const velmora::test::TempHome temp;
    const std::filesystem::path plain = temp.root() / "plain", own = temp.root() / "own";
    // Each brand name on the other brand's letters: whichever is taken shows.
    const struct {
        const char* from;
        QString family;
    } impostors[] = {
        {"newsreader-latin-400-normal.woff", brandNames[0]},
        {"spline-sans-mono-latin-400-normal.woff", brandNames[1]},
        {"newsreader-latin-400-normal.woff", brandNames[2]},
    };
    // Fontconfig looks for a person's own fonts in .fonts under the home folder.
    std::filesystem::create_directories(own / ".fonts");
    // The plain home gets the same folder, left empty, so that the font files are the only
    // difference between the two.
    std::filesystem::create_directories(plain / ".fonts");
    for (const auto& impostor : impostors) {
        QFile woff(QDir(QStringLiteral(VELMORA_FONT_DIR)).filePath(QString::fromLatin1(impostor.from)));
        ASSERT_TRUE(woff.open(QIODevice::ReadOnly));
        // The file is named after the family without its blanks, for example SplineSansMono.otf.
        // remove() changes the string it is called on, so it works on a copy and the family keeps
        // its blanks for the renaming below.
        QFile font(QString::fromStdString((own / ".fonts").string()) + QLatin1Char('/')
                   + QString(impostor.family).remove(QLatin1Char(' ')) + QStringLiteral(".otf"));
        ASSERT_TRUE(font.open(QIODevice::WriteOnly));
        // An empty result from the renaming would write 0 bytes and stop the test here. The file
        // is closed when this turn of the loop ends, before a run looks for it.
        ASSERT_GT(font.write(fontRenamed(woff.readAll(), impostor.family)), 0);
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and name joined by a dot are how GoogleTest names a single test.
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    QByteArray drawn[2];
    QStringList seen[2];
    QString said[2];
    int i = 0;
    // The order fixes the indexes used below: 0 is the plain home and 1 the one with the renamed
    // fonts.
    for (const std::filesystem::path& home : {plain, own}) {
        const std::string out = (home / "drawn").string();
        const velmora::test::FreshRun run = velmora::test::runFresh(test, home, {{drawInto, out}});
        // A failed run does not stop the loop, so the other home is still tried. Files that cannot
        // be opened leave their entries empty for the checks below.
        EXPECT_TRUE(run.passed) << run.said;
        QFile pixels(QString::fromStdString(out));
        QFile listed(QString::fromStdString(out) + QStringLiteral(".offered"));
        if (pixels.open(QIODevice::ReadOnly)) drawn[i] = pixels.readAll();
        if (listed.open(QIODevice::ReadOnly)) seen[i] = QString::fromUtf8(listed.readAll()).split(QLatin1Char('\n'));
        QFile sentence(QString::fromStdString(out) + QStringLiteral(".said"));
        if (sentence.open(QIODevice::ReadOnly)) said[i] = QString::fromUtf8(sentence.readAll());
        ++i;
    }
    // The fonts are there for every program of the person's to take.
    const QString ownFolder = QString::fromStdString(own.string()) + QLatin1Char('/');
    // All three renamed fonts must really have been on offer; otherwise equal pictures would prove
    // nothing.
    EXPECT_EQ(seen[1].filter(ownFolder).size(), 3) << seen[1].join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(seen[0].filter(QString::fromStdString(plain.string())).isEmpty());
    // Two missing pictures would also be equal, so the first must have content.
    ASSERT_FALSE(drawn[0].isEmpty());
    // Comparing inside EXPECT_TRUE keeps the pixel bytes out of the message when the pictures
    // differ.
    EXPECT_TRUE(drawn[0] == drawn[1]);
    // And what the program says about its fonts stays true.
    EXPECT_EQ(said[0], QStringLiteral("Brand fonts loaded."));
    EXPECT_EQ(said[1], QStringLiteral("Brand fonts loaded."));
}

} } // namespace
