/*
 * Builds the text widgets of the kit and checks what they report and what they draw. Some tests
 * only read back texts, tints and size hints. Those about layout show a widget, let pending events
 * run where a layout must settle, and then read positions, or grab a picture and look for ink in
 * it. Widget coordinates are compared straight with picture pixels, so those tests count on one
 * pixel for each point.
 */
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/tests/Ink.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

// An opening sentence, accepted with either apostrophe, is swapped for a fixed headline, and the
// trimmed rest becomes the detail. "... completed. (Detail.)" gives "That did not go through." and
// "(Detail.)". Text that does not begin with that sentence comes back whole as the headline.
TEST(TextBlocksTest, ErrorWordsSplitsOnlyTheExactPrefix)
{
    const QString curly = QStringLiteral("The operation couldn\u2019t be completed.");
    const QString straight = QStringLiteral("The operation couldn't be completed.");
    const QString through = QStringLiteral("That did not go through.");
    struct Case {
        const char* name;
        QString text;
        ErrorWords expected;
    };
    // The trimming takes blanks and tabs from both ends but no line breaks: "\t\nmore\t" leaves
    // "\nmore". A rest of only " \t " leaves nothing, and that must be no detail at all, not an
    // empty one.
    const Case cases[] = {
        {"typographic apostrophe with detail", curly + QStringLiteral(" (NSURLErrorDomain error -1009.)"),
         {through, QStringLiteral("(NSURLErrorDomain error -1009.)")}},
        {"straight apostrophe with detail", straight + QStringLiteral(" (Detail.)"), {through, QStringLiteral("(Detail.)")}},
        {"exactly the prefix", curly, {through, std::nullopt}},
        {"prefix and only blanks", straight + QStringLiteral(" \t "), {through, std::nullopt}},
        {"line breaks are kept, tabs trimmed", curly + QStringLiteral("\t\nmore\t"), {through, QStringLiteral("\nmore")}},
        {"another letter case is shown whole", QStringLiteral("the operation couldn't be completed. (x)"),
         {QStringLiteral("the operation couldn't be completed. (x)"), std::nullopt}},
        {"prefix not at the start", QStringLiteral("Oh: ") + straight,
         {QStringLiteral("Oh: ") + straight, std::nullopt}},
        {"any other text", QStringLiteral("The card geometry did not parse."),
         {QStringLiteral("The card geometry did not parse."), std::nullopt}},
        {"empty", QString(), {QString(), std::nullopt}},
    };
    for (const Case& c : cases) {
        // The rows share the same expectations, so the trace tells which row a failure belongs to.
        SCOPED_TRACE(c.name);
        const ErrorWords words = errorWords(c.text);
        EXPECT_EQ(words.headline, c.expected.headline);
        // An absent detail equals only another absent one, so an empty string in its place fails
        // here.
        EXPECT_EQ(words.detail, c.expected.detail);
    }
}

TEST(TextBlocksTest, SaidShowsHeadlineInNegativeAndDetailOnlyWhenThereIsOne)
{
    Said withDetail(QStringLiteral("The operation couldn't be completed. (Code 7.)"));
    // The lines below follow this pointer, so a missing detail has to end the test here.
    ASSERT_NE(withDetail.detail(), nullptr);
    EXPECT_EQ(withDetail.headline()->text(), QStringLiteral("That did not go through."));
    EXPECT_EQ(withDetail.headline()->tint().member, PaletteMember::negative);
    EXPECT_EQ(withDetail.detail()->text(), QStringLiteral("(Code 7.)"));
    EXPECT_EQ(withDetail.detail()->tint().member, PaletteMember::inkQuiet);

    Said plain(QStringLiteral("Something else went wrong."));
    EXPECT_EQ(plain.detail(), nullptr);
    // Looking through the children by name also catches a detail that was built but is not
    // returned by detail().
    EXPECT_EQ(plain.findChild<KitText*>(QStringLiteral("saidDetail")), nullptr);
}

// One device pixel is 1 / scale points, but never more than a whole point: scale 2 gives 0.5 and
// scale 3 gives a third, while scale 0.5 gives 1 and not 2.
TEST(TextBlocksTest, HairlineIsOneDevicePixel)
{
    struct Case {
        qreal scale;
        qreal points;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0.5}, Case{3, 1.0 / 3}, Case{0.5, 1}}) {
        SCOPED_TRACE(c.scale);
        EXPECT_DOUBLE_EQ(Hairline::thickness(c.scale), c.points);
    }
    // These expectations hold at a scale of 1. At 2 the grabbed picture of a widget one point tall
    // would have two rows.
    Hairline line(PaletteMember::ink);
    line.resize(40, 1);
    EXPECT_DOUBLE_EQ(line.lineHeight(), 1.0);
    const QImage image = line.grab().toImage();
    ASSERT_EQ(image.height(), 1);
    // The mask drops the alpha byte, so just red, green and blue are compared. Column 20 is the
    // middle of the 40, away from both ends.
    EXPECT_EQ(image.pixelColor(20, 0).rgb() & 0xffffff, 0x141414u);
}

TEST(TextBlocksTest, ReadoutLabelsTakeAtLeast64Points)
{
    // The box lives on the stack and becomes the parent of what its layout takes in, so the
    // readouts made with new below are deleted with it.
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    auto* shortOne = new Readout(QStringLiteral("Id"), QStringLiteral("value one"));
    auto* longOne = new Readout(QStringLiteral("Registered since"), QStringLiteral("value two"));
    layout->addWidget(shortOne);
    layout->addWidget(longOne);
    box.resize(500, 200);
    // Showing the box makes its layout hand out widths; before this the labels would still have
    // their default geometry.
    box.show();
    // "Id" needs far less than the minimum, so here the minimum decides the width. The long label
    // below tests the opposite case.
    EXPECT_GE(shortOne->labelText()->width(), Readout::minimumLabelWidth);
    EXPECT_EQ(shortOne->labelText()->shownText(), QStringLiteral("ID"));
    // The long label is never wrapped or cut: it keeps its whole width.
    EXPECT_GE(longOne->labelText()->width(), longOne->labelText()->sizeHint().width());
    EXPECT_EQ(longOne->labelText()->lineCount(longOne->labelText()->width()), 1);
}

// Where the ink of a value begins, read from the picture: the first column
// of its band that differs from the paper.
int inkStartX(const QImage& picture, const QRect& band)
{
    // The top left pixel of the band stands for the paper, so no glyph may cover that corner.
    const QRgb paper = picture.pixel(band.left(), band.top()) & 0xffffff;
    // Columns are the outer loop, so the first differing pixel found lies in the leftmost inked
    // column, whatever its height.
    for (int x = band.left(); x <= band.right(); ++x)
        for (int y = band.top(); y <= band.bottom(); ++y)
            if ((picture.pixel(x, y) & 0xffffff) != paper) return x;
    // A band without ink gives -1, which the caller must turn down itself.
    return -1;
}

// The columns of label and value the screens set: however long a label,
// every value of one column starts where the others do, in the picture.
TEST(TextBlocksTest, EveryValueOfAColumnStartsAtOneX)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> lines;
        // The first this many lines stand in a line of their own with a chip.
        int inALine;
    };
    const Case cases[] = {
        {"a short label and one longer than 64 points", {{"Id", "a1b2 c3d4"}, {"Directory", "example.org"}}, 0},
        {"a verdict's details", {{"signed", "May 3, 2026, 9:41 AM Pacific"}, {"Document code", "9aec 2ec9 588b bb27"},
                                 {"Mark number", "0123 4567 89ab cdef"}}, 0},
        {"a document in an answer", {{"title", "Lease 2026"}, {"pages", "2"}, {"signed", "May 3, 2026, 9:41 AM Pacific"},
                                     {"Document code", "9aec 2ec9 588b bb27"}}, 0},
        {"an official check, the first line with its chip", {{"Asked by", "a1b2 c3d4"}, {"Checked by", "e5f6 0718"},
                                                             {"Until", "June 1, 2026"}}, 1},
        {"labels all within 64 points", {{"pages", "2"}, {"first", "Lease"}, {"last", "Signed"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget box;
        box.setAutoFillBackground(true);
        auto* stack = new QVBoxLayout(&box);
        // These pointers are only borrowed for measuring; the box owns the readouts through its
        // layouts.
        std::vector<Readout*> readouts;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            auto* readout = new Readout(c.lines[i].first, c.lines[i].second);
            readouts.push_back(readout);
            // A readout in a line of its own has another parent than the rest of the column, so
            // its value must line up across parents too.
            if (static_cast<int>(i) < c.inALine) {
                auto* line = new QWidget;
                auto* across = new QHBoxLayout(line);
                // The default margins of a layout would push this readout to the right of those
                // placed straight in the stack.
                across->setContentsMargins(0, 0, 0, 0);
                across->addWidget(readout);
                across->addWidget(new StateChip(QStringLiteral("signed"), StateChip::Tone::yes));
                across->addStretch(1);
                stack->addWidget(line);
            } else {
                stack->addWidget(readout);
            }
        }
        // Each line gets 40 points and the box 20 more, so three lines make it 140 tall.
        box.resize(520, 40 * static_cast<int>(c.lines.size()) + 20);
        box.show();
        // Layout requests posted while the widgets were built and shown are delivered here; the
        // picture has to be taken after them.
        QCoreApplication::processEvents();
        const QImage picture = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::vector<int> starts;
        for (const Readout* readout : readouts) {
            const KitText* value = readout->valueText();
            // Mapping to the box gives one coordinate system for all values, also for those inside
            // a line widget.
            const QRect shown(value->mapTo(&box, QPoint(0, 0)), value->size());
            // Past the label, whose own ink would count otherwise.
            const int afterLabel = readout->labelText()->mapTo(&box, QPoint(0, 0)).x() + readout->labelText()->width();
            // Both corners of this rectangle are inclusive. It is cut to the picture afterwards,
            // because reading a pixel outside an image is not valid.
            const QRect band(QPoint(afterLabel, shown.top()), shown.bottomRight());
            starts.push_back(inkStartX(picture, band & picture.rect()));
        }
        // Each case has at least two lines, so both iterators can be followed. Only the spread
        // counts, not a fixed place: starts of 131, 132 and 131 give 1 and pass.
        const auto [low, high] = std::minmax_element(starts.begin(), starts.end());
        // A glyph's own side bearing moves its ink by a pixel or two.
        EXPECT_LE(*high - *low, 2) << "values start between x=" << *low << " and x=" << *high;
        // If no value were drawn, every start would be -1 and the spread 0, so the check above
        // would pass without this one.
        for (const int x : starts) EXPECT_GT(x, 0);
    }
}

TEST(TextBlocksTest, RowWithoutWhyAddsNoExplanationOrSpace)
{
    auto* below = new QWidget();
    below->setFixedHeight(20);
    Row plain(QStringLiteral("Registered"), QString(), TypeScale::note, nullptr, below);
    // heightForWidth answers -1 when a widget's height does not depend on its width; the size hint
    // is used then.
    plain.resize(400, plain.heightForWidth(400) > 0 ? plain.heightForWidth(400) : plain.sizeHint().height());
    plain.show();
    EXPECT_EQ(plain.whyText(), nullptr);
    EXPECT_EQ(plain.findChild<Why*>(), nullptr);
    // Rule (1) + 9 + 7 + title + 7 + below (20) + 14 at the bottom.
    const int title = plain.whatText()->heightForWidth(plain.whatText()->width());
    // The fixed parts come to 58, and the title's own height is added. A gap kept for the absent
    // explanation would make the row taller than this sum.
    EXPECT_EQ(plain.sizeHint().height(), 1 + 9 + 7 + title + 7 + 20 + 14);

    Row explained(QStringLiteral("Registered"), QStringLiteral("Since today."), TypeScale::note);
    ASSERT_NE(explained.whyText(), nullptr);
    EXPECT_EQ(explained.whyText()->tint().member, PaletteMember::inkQuiet);
}

TEST(TextBlocksTest, TextWrapsWithItsLineSpacing)
{
    Note note(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
    // At 10000 points all twelve words fit on one line, so this is the height of a single line
    // without any spacing.
    const int oneLine = note.heightForWidth(10000);
    EXPECT_EQ(note.lineCount(10000), 1);
    const int lines = note.lineCount(120);
    // The spacing only enters the height from the second line on. With 3 lines of 18 points, for
    // example, 3 * 18 + 2 * 5 = 64 is expected, give or take 3.
    ASSERT_GT(lines, 1);
    // Every further line adds its own height and the note's 5 points.
    EXPECT_NEAR(note.heightForWidth(120), lines * oneLine + (lines - 1) * 5, lines);
}

TEST(TextBlocksTest, RowTitleKeepsItsDistanceFromTheTrailingView)
{
    // Spacing 12, a flexible space of at least 8, spacing 12: a title long
    // enough to wrap stops 32 points short of the trailing view, and 20
    // points short of the row's end when there is none.
    const QString what = QStringLiteral("A title long enough to wrap onto a second line in this row");
    struct Case {
        const char* name;
        bool trailing;
        int gap;
    };
    for (const Case& c : {Case{"with a trailing view", true, 32}, Case{"without one", false, 20}}) {
        SCOPED_TRACE(c.name);
        QWidget* trailing = nullptr;
        if (c.trailing) {
            trailing = new QWidget();
            trailing->setFixedSize(40, 10);
        }
        Row row(what, QString(), TypeScale::note, trailing);
        // In a row 300 wide, a trailing view that starts at 260 makes the title end at 228;
        // without one the title ends at 280.
        row.resize(300, row.heightForWidth(300) > 0 ? row.heightForWidth(300) : 200);
        row.show();
        QCoreApplication::processEvents();
        KitText* title = row.whatText();
        // A title that fitted on one line could end at its own width, and the gap would then say
        // nothing about the spacing.
        ASSERT_GT(title->lineCount(title->width()), 1);
        const int end = c.trailing ? trailing->x() : row.width();
        // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge
        // after it.
        EXPECT_EQ(end - (title->geometry().right() + 1), c.gap);
    }
}

TEST(TextBlocksTest, RowsStandTheirPartsOnOneBaseline)
{
    // Words without descenders, so that the lowest ink is the baseline.
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        const char* first;
        const char* second;
    };
    // Each row holds a function instead of a widget, so a widget is built only when its turn comes
    // and is gone before the next one.
    const Case cases[] = {
        {"row title and trailing chip",
         [] {
             return new Row(QStringLiteral("LIMIT"), QString(), TypeScale::note,
                            new StateChip(QStringLiteral("FILED"), StateChip::Tone::yes));
         },
         "rowWhat", "trailing"},
        {"large row title and trailing tag",
         [] {
             return new Row(QStringLiteral("LIMIT"), QString(), TypeScale::heading(28),
                            new Tag(QStringLiteral("FILED")));
         },
         "rowWhat", "trailing"},
        {"readout label and value",
         [] { return new Readout(QStringLiteral("Held"), QStringLiteral("FILED 1471")); }, "readoutLabel",
         "readoutValue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> widget(c.make());
        // The parts are looked up by object name below, so the chip or tag is given the name the
        // table uses. A readout has neither and is found by the names it already carries.
        if (auto* trailing = widget->findChild<StateChip*>()) {
            trailing->setObjectName(QStringLiteral("trailing"));
        } else if (auto* tag = widget->findChild<Tag*>()) {
            tag->setObjectName(QStringLiteral("trailing"));
        }
        widget->show();
        QCoreApplication::processEvents();
        auto* first = widget->findChild<KitText*>(QString::fromLatin1(c.first));
        auto* second = widget->findChild<KitText*>(QString::fromLatin1(c.second));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const int ink = test::expectSharedBaseline(widget.get(), first, second);
        // The ink stands where the text says its baseline is.
        EXPECT_NEAR(ink + 1, first->mapTo(widget.get(), QPoint(0, 0)).y() + first->firstBaseline(), 1.0);
    }
}

TEST(TextBlocksTest, ARowLeavesItsColumnsFreeSpaceBelowIt)
{
    // A column of a row and then its free space, much taller than the row:
    // the row stays as tall as its words, its explanation under its title.
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* row = new Row(QStringLiteral("Sign a document"),
                        QStringLiteral("A PDF, read on this Mac and signed with your password. Or drop one anywhere on "
                                       "this window."),
                        TypeScale::note, new StateChip(QStringLiteral("pdf"), StateChip::Tone::quiet));
    stack->addWidget(row);
    // The stretch is there to take the height the row does not need. If the row grew instead, the
    // two checks below would see it in its height and in the gap under its title.
    stack->addStretch();
    column.resize(480, 900);
    column.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
    const int titleBottom = row->whatText()->mapTo(row, QPoint(0, row->whatText()->height())).y();
    EXPECT_LE(row->whyText()->mapTo(row, QPoint(0, 0)).y() - titleBottom, 12);
}

TEST(TextBlocksTest, WrappingTextIsAtLeastOneLineTallNotAWordWide)
{
    // Squeezed to a word's width, a wrapping text is tall; its least height
    // is the one at its full width, as the layouts that give it a width ask
    // for the height there.
    Note note(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
    // The two halves of this hint belong to different widths: the width is about one word, the
    // height that of a single line. The height at the narrow width would be many lines.
    const QSize least = note.minimumSizeHint();
    EXPECT_LE(least.width(), 40);
    EXPECT_EQ(least.height(), note.heightForWidth(10000));
    // Unwrapped text keeps its whole size.
    Note fixed(QStringLiteral("one two three"));
    // Without wrapping there is no narrower form to shrink to, so the least size equals the
    // preferred one.
    fixed.setNoWrap(true);
    EXPECT_EQ(fixed.minimumSizeHint(), fixed.sizeHint());
}

} } // namespace
