/*
 * Checks the sizes and placement of Wordmark and Lockup: first the pure arithmetic of frameFor,
 * baselineFor and metrics, then the widgets a Lockup builds. The widget tests find children by
 * type or by the object name "lockupCaption". Tests that read widget positions show the lockup and
 * let pending events run first, because the layout has to be done before positions mean anything.
 * Tests that need drawn letters skip when the artwork comes out empty.
 */
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/Wordmark.h"
#include "Velmora/Style/tests/Ink.h"

#include <QCoreApplication>
#include <cmath>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

TEST(WordmarkTest, FrameAndBaselineFollowTheSize)
{
    // Width is 3.385 times the size, height 1.0174 times and the baseline 0.7449 times, so 200
    // gives 677, 203.48 and 148.98.
    EXPECT_NEAR(Wordmark::frameFor(200).width(), 677, 1e-9);
    EXPECT_NEAR(Wordmark::frameFor(200).height(), 203.48, 1e-9);
    EXPECT_NEAR(Wordmark::baselineFor(200), 148.98, 1e-9);
    EXPECT_NEAR(Wordmark::frameFor(34).width(), 115.09, 1e-9);
    EXPECT_NEAR(Wordmark::frameFor(34).height(), 34.5916, 1e-9);
    // The second argument multiplies the size: 100 at 2 is as wide as 200 at the default.
    EXPECT_NEAR(Wordmark::frameFor(100, 2).width(), 677, 1e-9);

    // The artwork stays inside its frame and stands on the baseline.
    const QPainterPath art = Wordmark::artwork(Wordmark::frameFor(200));
    if (art.isEmpty()) {
        GTEST_SKIP() << "no font to draw the logotype with";
    }
    EXPECT_NEAR(art.boundingRect().left(), 0, 0.5);
    EXPECT_NEAR(art.boundingRect().right(), 677, 0.5);
    EXPECT_NEAR(art.boundingRect().top(), 0, 0.5);
    EXPECT_LE(art.boundingRect().bottom(), 203.48 + 0.5);
}

TEST(WordmarkTest, LockupProportions)
{
    struct Case {
        const char* name;
        qreal size;
        double aspect;
        qreal markWidth, markHeight, gap, lineWidth;
    };
    const Case cases[] = {
        {"flat trace", 40, 0, 264.4, 0, 0.3821 * 40, 1.0},
        {"tall trace takes the least gap", 40, 0.1, 264.4, 26.44, 0.12 * 40, 1.0},
        {"large lockup's line grows", 100, 0, 661, 0, 38.21, 1.53},
        {"tiny lockup's line stays 1 point", 5, 0.01, 33.05, 0.3305, 0.3821 * 5 - 0.3305, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lockup::Metrics m = Lockup::metrics(c.size, 1.0, c.aspect);
        EXPECT_NEAR(m.markWidth, c.markWidth, 1e-9);
        EXPECT_NEAR(m.markHeight, c.markHeight, 1e-9);
        EXPECT_NEAR(m.gap, c.gap, 1e-9);
        EXPECT_NEAR(m.lineWidth, c.lineWidth, 1e-9);
    }
}

TEST(WordmarkTest, LockupCaptionIsAQuietTag)
{
    Lockup with(NoticeTrace{QStringLiteral("M0 0 L10 4 L20 0"), 20}, 40, QStringLiteral("Example"));
    Lockup without(NoticeTrace{QStringLiteral("M0 0 L10 4 L20 0"), 20}, 40, std::nullopt);
    auto* caption = with.findChild<KitText*>(QStringLiteral("lockupCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->tint().member, PaletteMember::inkQuiet);
    // With no caption text the lockup must not create an empty caption widget.
    EXPECT_EQ(without.findChild<KitText*>(QStringLiteral("lockupCaption")), nullptr);
    EXPECT_NE(without.findChild<Wordmark*>(), nullptr);
}

TEST(WordmarkTest, LongCaptionWrapsWithinTheMarksWidth)
{
    const NoticeTrace trace{QStringLiteral("M0 0 L10 4 L20 0"), 20};
    Lockup lockup(trace, 20, QStringLiteral("An example mark with a caption far too long for one line"));
    lockup.show();
    QCoreApplication::processEvents();
    auto* caption = lockup.findChild<KitText*>(QStringLiteral("lockupCaption"));
    auto* wordmark = lockup.findChild<Wordmark*>();
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(wordmark, nullptr);
    // markWidth is a fraction while widget geometry is in whole pixels, so it is rounded before
    // the comparison.
    const int rowWidth = static_cast<int>(std::lround(lockup.layoutMetrics().markWidth));
    // Beside the wordmark, past at least 16 points of space, inside the row.
    EXPECT_GE(caption->x(), wordmark->geometry().right() + 1 + 16);
    // QRect::right() is x + width - 1, so the 1 added here gives the true edge.
    EXPECT_LE(caption->geometry().right() + 1, rowWidth);
    EXPECT_GT(caption->lineCount(caption->width()), 1);
    // Every line is shown, none cut off.
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
}

TEST(WordmarkTest, LockupCaptionStandsOnTheWordmarksBaseline)
{
    if (Wordmark::artwork(Wordmark::frameFor(40)).isEmpty()) {
        GTEST_SKIP() << "no font to draw the logotype with";
    }
    Lockup lockup(NoticeTrace{QStringLiteral("M0 0 L10 4 L20 0"), 20}, 40, QStringLiteral("Example"));
    lockup.show();
    QCoreApplication::processEvents();
    auto* wordmark = lockup.findChild<Wordmark*>();
    auto* caption = lockup.findChild<KitText*>(QStringLiteral("lockupCaption"));
    ASSERT_NE(wordmark, nullptr);
    ASSERT_NE(caption, nullptr);
    // The logotype's feet and the caption's letters ("EXAMPLE" has no
    // descenders) end on the same pixel row.
    test::expectSharedBaseline(&lockup, wordmark, caption);
}

} } // namespace
