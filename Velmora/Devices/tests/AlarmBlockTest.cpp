/*
 * Checks that each kind of portable alarm opens its own screen in an AlarmBlock, that the buttons
 * on it reach the right callback, and that the wording is exact. The first test goes through the
 * block and counts its callbacks; the other two call the words functions and build the views
 * directly, and the last also grabs pictures in light and dark. Widgets are found by object name,
 * so a name changed in a view has to be changed here too.
 */
#include "Velmora/Devices/AlarmBlock.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/tests/Grab.h"
#include "Velmora/Identity/RemovedView.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using DeviceWords::Tone;
using Line = DevicesWords::Line;

namespace {

// Searches the whole tree under root and gives null when no child has both this name and type T.
// Several callers use the result unchecked, so a renamed widget crashes the test rather than
// failing an expectation.
template <class T = QWidget>
T* find(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Collects the text of each KitText inside the named details, in the order findChildren gives
// them. The details need not be toggled open first, but they must exist.
QStringList lineTexts(QWidget* root, const char* details)
{
    QStringList out;
    for (KitText* text : find<Details>(root, details)->content()->findChildren<KitText*>()) out << text->text();
    return out;
}

} // namespace

// The two counters are kept apart so that a button wired to the wrong callback shows up: one count
// stays behind while the other moves.
TEST(AlarmBlock, EachAlarmHasItsScreen)
{
    int retried = 0;
    int kits = 0;
    // The callbacks hold the counters by reference; these are declared first and so outlive the
    // blocks made here.
    const auto make = [&](PortableAlarm alarm) {
        return std::make_unique<AlarmBlock>(
            std::move(alarm), [&] { ++retried; }, [&] { ++kits; });
    };

    auto older = make(PortableAlarm{PortableAlarm::ListDisagrees{}});
    auto* disagrees = qobject_cast<ListDisagreesView*>(older->screen());
    ASSERT_NE(disagrees, nullptr);
    EXPECT_EQ(disagrees->why(), ListDisagreesView::Why::older);
    // Two presses must give two retries, so the button has to go on working after its first use,
    // and the kit count must stay at zero.
    find<QAbstractButton>(older.get(), "tryAgain")->click();
    find<QAbstractButton>(older.get(), "tryAgain")->click();
    EXPECT_EQ(retried, 2);
    EXPECT_EQ(kits, 0);

    // A skipped wait uses the same view class as a differing list; only why() tells the two apart.
    auto skipped = make(PortableAlarm{PortableAlarm::WaitSkipped{{"a", "b"}}});
    ASSERT_NE(qobject_cast<ListDisagreesView*>(skipped->screen()), nullptr);
    EXPECT_EQ(qobject_cast<ListDisagreesView*>(skipped->screen())->why(), ListDisagreesView::Why::waitSkipped);

    auto fork = make(PortableAlarm{PortableAlarm::Fork{std::string("the iPad you removed"), {"v4 one", "v4 two"}}});
    ASSERT_NE(qobject_cast<ForkAlarmView*>(fork->screen()), nullptr);
    find<QAbstractButton>(fork.get(), "newKit")->click();
    EXPECT_EQ(kits, 1);
    QStringList proof;
    // The proof lines share one object name, so they are gathered with findChildren and compared
    // as a list, which checks their number and order too.
    for (QLabel* line : fork->findChildren<QLabel*>("proofLine")) {
        proof << line->text();
        // The person must be able to select a proof line with the mouse, for instance to copy it.
        EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(proof, (QStringList{"v4 one", "v4 two"}));

    auto removed = make(PortableAlarm{PortableAlarm::Removed{std::string("Studio"), Date{1772722800}}});
    auto* removedView = qobject_cast<RemovedView*>(removed->screen());
    ASSERT_NE(removedView, nullptr);
    EXPECT_EQ(removedView->by(), std::optional<QString>(QStringLiteral("Studio")));
    EXPECT_EQ(removedView->on(), (Date{1772722800}));
    // Its actions belong to the home window's own removed screen.
    EXPECT_FALSE(removedView->eraseButton()->isVisibleTo(removed.get()));
    // isVisibleTo tells whether the button would show if the block did. The block is never shown
    // here, so isVisible would be false for each button and prove nothing.
    EXPECT_FALSE(removedView->addAgainButton()->isVisibleTo(removed.get()));

    for (const CannotSignCause cause :
         {CannotSignCause::faceIDChanged, CannotSignCause::restoredWithoutSecret, CannotSignCause::lockout,
          CannotSignCause::lidClosed, CannotSignCause::notNow}) {
        auto cannot = make(PortableAlarm{PortableAlarm::CannotSign{cause}});
        auto* view = qobject_cast<CannotSignView*>(cannot->screen());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->cause(), cause);
        // Always the wording for a person with another device.
        CannotSignView expected(cause, true, [] {});
        // A lede may have no sentence under it (with a button that says it).
        const auto sentenceOf = [](const CannotSignView& v) {
            // Gives nullopt when the lede has no sentence, so two views without one compare as
            // equal, and one with a sentence against one without fails.
            return v.lede()->sentence() ? std::optional(v.lede()->sentence()->text()) : std::nullopt;
        };
        EXPECT_EQ(sentenceOf(*view), sentenceOf(expected));
        // The comparison above sets the view against another of the same class, so a change of
        // wording would alter both sides alike. This cause is held to its literal text as well.
        if (cause == CannotSignCause::faceIDChanged) {
            EXPECT_EQ(view->lede()->sentence()->text(),
                      QStringLiteral("Remove it from another of your devices and add it again."));
        }
        // The retry button is optional, so a cause without one passes. The count is taken just
        // before the click because retried keeps growing from the earlier alarms and from one
        // cause to the next.
        if (view->retryButton()) {
            const int before = retried;
            view->retryButton()->click();
            EXPECT_EQ(retried, before + 1);
        }
    }
}

// Holds the wording, tones and order of lines for both reasons. An older list speaks in ink and
// quiet, while a skipped wait speaks in amber.
TEST(AlarmBlock, ListDisagreementWords)
{
    const AlarmWords older = ListDisagreesView::words(ListDisagreesView::Why::older, {});
    EXPECT_EQ(older.headline, "Velmora is showing an older list of your devices.");
    EXPECT_EQ(older.sentence, "You do not need to do anything.");
    EXPECT_EQ(older.tone, Tone::ink);
    EXPECT_EQ(older.lines,
              (std::vector<Line>{{"Velmora is showing an older or different list of your devices than this Mac last "
                                  "checked. Nothing has changed on this Mac, and it keeps using the list it checked. "
                                  "You do not need to do anything. If this lasts more than a day, the directory is at "
                                  "fault, not your devices.",
                                  Tone::quiet}}));

    // The three lines given come after the explanation, in the order given and in the quiet tone,
    // so four lines are expected in all.
    const AlarmWords skipped = ListDisagreesView::words(ListDisagreesView::Why::waitSkipped,
                                                        {"v5 by iPhone", "v6 by Mac", "held until Mar 7"});
    EXPECT_EQ(skipped.headline, "Velmora applied a change before its wait ended.");
    EXPECT_EQ(skipped.sentence, "This Mac keeps using the list it checked.");
    EXPECT_EQ(skipped.tone, Tone::amber);
    EXPECT_EQ(skipped.lines,
              (std::vector<Line>{{"Velmora applied a change to your devices before its wait ended. That should never "
                                  "happen. This Mac keeps using the list it checked.",
                                  Tone::amber},
                                 {"v5 by iPhone", Tone::quiet},
                                 {"v6 by Mac", Tone::quiet},
                                 {"held until Mar 7", Tone::quiet}}));

    // The view shows exactly those lines, its headline untinted for an older list.
    ListDisagreesView view(ListDisagreesView::Why::older, {}, [] {});
    // Comparing with a list of one also fails if the view adds a line of its own.
    EXPECT_EQ(lineTexts(&view, "alarmDetails"), QStringList{QString::fromStdString(older.lines.front().text)});
    EXPECT_EQ(find<Lede>(&view, "alarmLede")->heading()->tint(), Tint(PaletteMember::ink));
}

TEST(AlarmBlock, ForkWords)
{
    // The phrase for the device goes word for word into the detail line; the headline and the
    // sentence under it do not name it.
    const AlarmWords fork = ForkAlarmView::words("the iPad you removed on Mar 3");
    EXPECT_EQ(fork.headline, "A removed device signed again.");
    EXPECT_EQ(fork.sentence, "This Mac keeps using the list it checked.");
    EXPECT_EQ(fork.lines,
              (std::vector<Line>{{"Velmora showed this Mac a list of your devices signed by the iPad you removed on "
                                  "Mar 3. A removed device should never sign again, so its secret may be in someone "
                                  "else's hands. This Mac keeps using the list it checked.",
                                  Tone::amber}}));

    // Without proof the details are still there, only with no line in them.
    ForkAlarmView empty("the iPad you removed", {}, [] {});
    ASSERT_NE(find<Details>(&empty, "proofDetails"), nullptr);
    EXPECT_TRUE(empty.findChildren<QLabel*>("proofLine").isEmpty());

    EXPECT_TRUE(app::test::grabLightAndDark(QStringLiteral("alarm-fork"), 560, [] {
        auto* view = new ForkAlarmView("the iPad you removed on Mar 3",
                                       {"v4 2026-03-04 by iPad", "v4 2026-03-04 by Mac"}, [] {});
        // Opens each of the details, so that the proof and the explanation are in the picture too.
        for (Details* details : view->findChildren<Details*>()) details->toggle();
        return view;
    }));
    EXPECT_TRUE(app::test::grabLightAndDark(QStringLiteral("alarm-wait-skipped"), 560, [] {
        auto* view = new ListDisagreesView(ListDisagreesView::Why::waitSkipped, {"v5", "v6", "v7"}, [] {});
        view->findChild<Details*>()->toggle();
        return view;
    }));
}

} } // namespace
