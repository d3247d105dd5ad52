/*
 * Checks the arithmetic of the moving light first, then the widgets that draw it or a still trace.
 * The Beam and SpineTrace tests pass in a ManualScheduler and move its time by hand, so a sweep of
 * 2.6 seconds is tested without waiting. Colour checks force an appearance first, so the result
 * does not depend on the desktop's theme.
 */
#include "Velmora/Style/Beam.h"
#include "Velmora/Style/SpineTrace.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/tests/ManualScheduler.h"

#include <QImage>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

namespace {
const NoticeTrace trace{QStringLiteral("M0 0 L50 100 L100 0 L150 50 L200 0"), 200};
}

TEST(BeamMotionTest, WhenTheBeamStandsStill)
{
    struct Case {
        const char* name;
        bool sweeping, wakes, woke, reduceMotion, paused;
    };
    // Together the rows fix one rule: the beam moves when motion is not reduced and it is either
    // sweeping or still has its waking to do.
    const Case cases[] = {
        {"sweeping moves", true, false, false, false, false},
        {"reduce motion stops even a sweep", true, true, false, true, true},
        {"waking and not yet woken moves", false, true, false, false, false},
        {"woken stands still", false, true, true, false, true},
        {"neither stands still", false, false, false, false, true},
        {"sweeping after waking moves again", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BeamMotion::paused(c.sweeping, c.wakes, c.woke, c.reduceMotion), c.paused);
    }
}

TEST(BeamMotionTest, PhaseAndTail)
{
    // The head's end is 1 plus the tail: it must run one tail length past the trace before the
    // tail has left it.
    EXPECT_DOUBLE_EQ(BeamMotion::headEnd, 1.1454545454545455);
    EXPECT_DOUBLE_EQ(BeamMotion::tail, 0.14545454545454545);
    EXPECT_DOUBLE_EQ(BeamMotion::phase(0), 0);
    // 1.3 is half of the 2.6 second period, so the head is at about 0.5727. One period later it is
    // there again, within rounding.
    EXPECT_DOUBLE_EQ(BeamMotion::phase(1.3), BeamMotion::headEnd / 2);
    EXPECT_NEAR(BeamMotion::phase(2.6 + 1.3), BeamMotion::headEnd / 2, 1e-12);

    // At the start the whole tail would lie before the trace, so both ends of each segment are
    // clamped to 0; at the end they are clamped to 1 in the same way.
    for (const auto& s : BeamMotion::segments(0, 1)) {
        EXPECT_EQ(s.from, 0);
        EXPECT_EQ(s.to, 0);
    }
    for (const auto& s : BeamMotion::segments(BeamMotion::headEnd, 1)) {
        EXPECT_DOUBLE_EQ(s.from, 1);
        EXPECT_DOUBLE_EQ(s.to, 1);
    }
    // Segment 0 starts at the head and segment 6 ends the tail, at about 0.3545. The opacity falls
    // from 0.6 to a seventh of it, about 0.0857.
    const auto mid = BeamMotion::segments(0.5, 0.6);
    EXPECT_DOUBLE_EQ(mid[0].to, 0.5);
    EXPECT_NEAR(mid[6].from, 0.5 - BeamMotion::tail, 1e-12);
    for (int n = 0; n < 6; ++n) {
        EXPECT_DOUBLE_EQ(mid[n].from, mid[n + 1].to); // contiguous
    }
    EXPECT_DOUBLE_EQ(mid[0].opacity, 0.6);
    EXPECT_NEAR(mid[6].opacity, 0.6 / 7, 1e-12);
    EXPECT_DOUBLE_EQ(BeamMotion::baseOpacity(true, 0.5), 0.46);
    EXPECT_DOUBLE_EQ(BeamMotion::baseOpacity(false, 0.5), 0.2);
}

TEST(BeamTest, SweepsAtMostThirtyTimesASecondAndPausesWhenStill)
{
    test::ManualScheduler clock;
    Beam beam(trace, 1.5, true, false, 1.0, nullptr, clock);
    beam.resize(200, 60);
    beam.show();
    ASSERT_TRUE(beam.ticking());
    EXPECT_GE(clock.lastInterval, 1.0 / 30 - 1e-12);

    // 2.6 seconds at 30 ticks a second is 78; 77 is accepted because rounding can push the last
    // tick past the end.
    clock.advance(BeamMotion::period);
    EXPECT_LE(beam.ticks(), 78);
    EXPECT_GE(beam.ticks(), 77);
    // The clock is now at 3.9, halfway through the second sweep.
    clock.advance(1.3);
    EXPECT_NEAR(beam.currentPhase(), BeamMotion::headEnd / 2, 1e-9);

    // Without waking, turning the sweep off stops the light at once.
    beam.setSweeping(false);
    EXPECT_FALSE(beam.ticking());
    clock.advance(BeamMotion::period);
    // The flag is set once the period has passed even though this beam was built without waking.
    EXPECT_TRUE(beam.woke());
    EXPECT_FALSE(beam.ticking());
    EXPECT_EQ(beam.currentPhase(), 0);
    // A still beam must leave no timer behind: the tick count stays put and the scheduler has
    // nothing pending.
    const int settled = beam.ticks();
    clock.advance(10);
    EXPECT_EQ(beam.ticks(), settled);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(BeamTest, WakesOnceThenStandsStill)
{
    test::ManualScheduler clock;
    Beam beam(trace, 1.5, false, true, 1.0, nullptr, clock);
    beam.resize(200, 60);
    beam.show();
    EXPECT_TRUE(beam.ticking());
    // 2.5 falls just short of one period and the next step, to 2.7, just past it, so waking lasts
    // a single sweep.
    clock.advance(2.5);
    EXPECT_FALSE(beam.woke());
    clock.advance(0.2);
    EXPECT_TRUE(beam.woke());
    EXPECT_FALSE(beam.ticking());

    // Sweeping on and off again: the light stops as soon as sweeping ends.
    beam.setSweeping(true);
    EXPECT_TRUE(beam.ticking());
    clock.advance(0.5);
    // Waking is already over, so ending the sweep leaves nothing to move for.
    beam.setSweeping(false);
    EXPECT_FALSE(beam.ticking());
    EXPECT_TRUE(beam.paused());
}

TEST(BeamTest, CutShortWaitStillSettlesAndReduceMotionStandsStill)
{
    test::ManualScheduler clock;
    Beam beam(trace, 1.5, false, true, 0.5, nullptr, clock);
    beam.resize(200, 60);
    Palette::force(&beam, Appearance::light);
    beam.show();
    clock.advance(1.0);
    // Only 1.0 of the 2.6 seconds has passed, so hiding itself has to mark the beam as woken.
    beam.hide(); // the view goes away before the wait ends
    EXPECT_TRUE(beam.woke());
    EXPECT_FALSE(beam.ticking());

    Beam calm(trace, 1.5, true, false, 0.5, nullptr, clock);
    // Set before show, so the sweep asked for in the constructor does not get to start.
    calm.setReduceMotion(true);
    Palette::force(&calm, Appearance::light);
    calm.show();
    EXPECT_FALSE(calm.ticking());
    EXPECT_EQ(calm.currentPhase(), 0);
    const QColor base = calm.baseColour();
    // The mask drops the alpha byte, which is checked on its own: 0.92 x 0.5 is 0.46.
    EXPECT_EQ(base.rgb() & 0xffffff, 0x141414u); // ink in the light appearance
    EXPECT_NEAR(base.alphaF(), 0.92 * 0.5, 0.01);
    Palette::force(&calm, Appearance::dark);
    EXPECT_EQ(calm.baseColour().rgb() & 0xffffff, 0x8fe3d0u); // positive in the dark
}

TEST(SpineTraceTest, ShowsTheMarkWhenPublishedOtherwiseAHairline)
{
    test::ManualScheduler clock;
    QWidget home;
    auto* layout = new QVBoxLayout(&home);
    auto* mark = new SpineTrace(SpineKind::mark, false, nullptr, clock);
    auto* carrier = new SpineTrace(SpineKind::carrier, false, nullptr, clock);
    layout->addWidget(mark);
    layout->addWidget(carrier);
    home.show();
    EXPECT_NE(mark->hairline(), nullptr); // kind mark without geometry
    EXPECT_EQ(mark->beam(), nullptr);

    // Publishing on the parent reaches traces that are already showing and swaps their child
    // widget. That is why beam() and hairline() are asked for again after each publish instead of
    // being kept.
    MarkGeometry::publish(&home, trace);
    ASSERT_NE(mark->beam(), nullptr);
    EXPECT_EQ(mark->hairline(), nullptr);
    EXPECT_NE(carrier->hairline(), nullptr);
    EXPECT_FALSE(mark->beam()->ticking());
    mark->setWorking(true);
    EXPECT_TRUE(mark->beam()->sweeping());
    EXPECT_TRUE(mark->beam()->ticking());
    EXPECT_EQ(mark->layout()->contentsMargins(), QMargins(24, 0, 24, 0));

    // Publishing nothing withdraws the mark, and the hairline comes back even while the trace is
    // working.
    MarkGeometry::publish(&home, std::nullopt);
    EXPECT_NE(mark->hairline(), nullptr);
    EXPECT_EQ(mark->hairline()->colour().member, PaletteMember::rule);
}

TEST(StillTraceTest, StrengthIsTheOpacityOfTheColour)
{
    // A flat trace is a line across the middle; a thick stroke leaves its
    // centre pixel fully covered.
    struct Case {
        double strength;
        QRgb expected;
    };
    for (const Case& c : {Case{1.0, 0x141414}, Case{0.0, 0xffffff}}) {
        SCOPED_TRACE(c.strength);
        // The line runs along y = 20 and is 6 thick, so it covers about 17 to 23 and the pixel
        // read below lies well inside it.
        StillTrace still(NoticeTrace{QStringLiteral("M0 0 L100 0"), 100}, 6, PaletteMember::markInk, c.strength);
        still.resize(100, 40);
        Palette::force(&still, Appearance::light);
        QImage image(100, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        // DrawChildren alone leaves out the widget's own background, so at strength 0 the white
        // fill shows through.
        still.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(image.pixel(50, 20) & 0xffffff, c.expected);
    }
}

} } // namespace
