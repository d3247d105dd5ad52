/*
 * Checks how mark numbers are shown, copied and pasted: grouping in fours, cleaning pasted text
 * down to lower-case hexadecimal, the copy control with its acknowledgement, and the paste button.
 * The text functions run over tables of cases, while the controls are real widgets driven by
 * simulated clicks and direct calls. The clipboard is shared by the whole process, so the tests
 * that use it put their own content there before reading a result. The timed wording runs on a
 * ManualScheduler, and the paste button needs a turn of the event loop before its result can be
 * read.
 */
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/tests/Ink.h"
#include "Velmora/Style/tests/ManualScheduler.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

TEST(CodesTest, GroupedInFours)
{
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // Groups count characters as a reader sees them, not QChar units: e with U+0301 is two units
    // but one character, so that first group holds five units, and the surrogate pair of U+1F600
    // likewise fills one place of four.
    const Case cases[] = {
        {"a locator", "0123456789abcdef", "0123 4567 89ab cdef"},
        {"ten characters", "abcdefghij", "abcd efgh ij"},
        {"empty", "", ""},
        {"shorter than a group", "abc", "abc"},
        {"one accented letter is one character", QStringLiteral("e\u0301bcde"), QStringLiteral("e\u0301bcd e")},
        {"a character outside the basic plane", QStringLiteral("\U0001F600abcd"), QStringLiteral("\U0001F600abc d")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(groupedInFours(c.text), c.expected);
    }
}

TEST(CodesTest, PastedMarkNumbersAreCleaned)
{
    struct Case {
        const char* name;
        QString pasted;
        QString expected;
    };
    // Of the full-width forms, U+FF21 is a capital A and comes out as a, while U+FF47 is g, beyond
    // f, and is dropped. U+0661 and U+0662 are digits in Unicode, so a plain QChar::isDigit test
    // would let them in.
    const Case cases[] = {
        {"upper case in groups", "0123 4567 89AB CDEF", "0123456789abcdef"},
        {"dashes", "0123-4567-89ab-cdef", "0123456789abcdef"},
        {"longer run keeps the first 16", "0123456789abcdef0123", "0123456789abcdef"},
        {"letters beyond f and punctuation dropped", "xyz: 12g3!", "123"},
        {"no hex digits at all", "xyz, pqrs? --", ""},
        // Full-width forms become ASCII instead of slipping into the field.
        {"full-width digits and letters", QStringLiteral("\uFF10\uFF11\uFF21\uFF42 \uFF47"), "01ab"},
        {"other non-ASCII digits are dropped", QStringLiteral("\u0661\u0662ab"), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cleaned = cleanedMarkNumber(c.pasted);
        EXPECT_EQ(cleaned, c.expected);
        for (QChar ch : cleaned) {
            EXPECT_LT(ch.unicode(), 0x80);
        }
    }
}

TEST(CodesTest, CopyPutsTheBareCodeOnTheClipboardAndSaysCopiedFor1_6Seconds)
{
    // Must be declared before the locator: locals are destroyed in reverse order, and a scheduler
    // handle that is still held reaches back into the scheduler when it goes.
    test::ManualScheduler clock;
    LocatorText locator(QStringLiteral("0123456789abcdef"), 22, PaletteMember::ink, QStringLiteral("Copy mark number"),
                        nullptr, clock);
    locator.show();
    EXPECT_EQ(locator.shown()->text(), QStringLiteral("0123 4567 89ab cdef"));
    EXPECT_EQ(locator.toolTip(), QStringLiteral("Copy mark number"));
    EXPECT_EQ(locator.word()->text(), QStringLiteral("COPY"));
    EXPECT_EQ(locator.wordTint(), Tint(PaletteMember::inkSoft, 0.8));

    QTest::mouseClick(&locator, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(locator.word()->text(), QStringLiteral("COPIED"));
    EXPECT_EQ(locator.wordTint(), Tint(PaletteMember::positive));

    // The first click's reset falls due at 1.6 s, the second's at 2.6 s. After 1.0 + 0.59 = 1.59 s
    // the word still reads COPIED; at 1.61 s the earlier reset has run, though the second click is
    // only 0.61 s old.
    clock.advance(1.0);
    QTest::mouseClick(&locator, Qt::LeftButton); // a second click starts a second reset
    clock.advance(0.59);
    EXPECT_TRUE(locator.copied());
    clock.advance(0.02); // the first reset ends the acknowledgement
    EXPECT_FALSE(locator.copied());
    EXPECT_EQ(locator.word()->text(), QStringLiteral("COPY"));
    EXPECT_EQ(locator.wordTint(), Tint(PaletteMember::inkSoft, 0.8));

    // Pointer over the control: full opacity.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&locator, &enter);
    EXPECT_EQ(locator.wordTint(), Tint(PaletteMember::inkSoft, 1.0));
}

TEST(CodesTest, CopiedTextLosesEveryWhiteSpace)
{
    test::ManualScheduler clock;
    CopyableCode code(QStringLiteral("AB12 CD34\n\tEF56\r\n"), QStringLiteral("Copy code"), new QWidget(), nullptr,
                      clock);
    code.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AB12CD34EF56"));
}

TEST(CodesTest, LocatorTextStyleFollowsItsSize)
{
    LocatorText small(QStringLiteral("0123456789abcdef"), 16, PaletteMember::ink, QStringLiteral("Copy"));
    LocatorText large(QStringLiteral("0123456789abcdef"), 20, PaletteMember::ink, QStringLiteral("Copy"));
    EXPECT_EQ(small.shown()->spec().style, TextStyle::body);
    EXPECT_EQ(small.shown()->spec().tracking, 1);
    EXPECT_EQ(large.shown()->spec().style, TextStyle::title2);
    EXPECT_EQ(large.shown()->spec().tracking, 2);
}

TEST(CodesTest, CopyWordStandsOnTheCodesBaseline)
{
    // Digits and letters without descenders or round feet.
    for (qreal size : {22.0, 13.0}) {
        SCOPED_TRACE(size);
        LocatorText code(QStringLiteral("71f471f471f471f4"), size, PaletteMember::ink, QStringLiteral("Copy"));
        code.show();
        // Pending layout work has to be done before positions are read and the picture is taken.
        QCoreApplication::processEvents();
        test::expectSharedBaseline(&code, code.shown(), code.word());
        // A row that holds the code stands it on its own baseline.
        EXPECT_NEAR(code.firstBaseline(), code.shown()->y() + code.shown()->firstBaseline(), 1.0);
    }
}

TEST(CodesTest, PasteFillsTheFieldCleanedOrLeavesItAlone)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit();
    field->setObjectName(QStringLiteral("markNumberField"));
    auto* paste = new PasteCodeButton(field);
    paste->setObjectName(QStringLiteral("pasteButton"));
    // Adding to the window's layout makes both widgets children of the window, which deletes them
    // at the end of the test.
    layout->addWidget(field);
    layout->addWidget(paste);
    window.show();
    EXPECT_EQ(paste->accessibleName(), QStringLiteral("Paste mark number"));

    // While the field is being edited, the pasted value still replaces it.
    field->setFocus();
    field->setText(QStringLiteral("typed"));
    QApplication::clipboard()->setText(QStringLiteral("ABCD-EF01-2345-6789"));
    QTest::mouseClick(paste, Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("typed")); // set on the next turn of the event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("abcdef0123456789"));

    // No letter here lies between a and f, so the cleaned text is empty. The clipboard does hold
    // text, though, and that is enough for the field to be replaced, here by nothing.
    QApplication::clipboard()->setText(QStringLiteral("xyz, only joy"));
    paste->paste();
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QString());

    // A clipboard without text leaves the field untouched.
    field->setText(QStringLiteral("kept"));
    auto* data = new QMimeData();
    data->setData(QStringLiteral("application/octet-stream"), QByteArray("\x01\x02", 2));
    // The clipboard takes ownership of the data object, so the test does not delete it.
    QApplication::clipboard()->setMimeData(data);
    paste->paste();
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("kept"));
}

} } // namespace
