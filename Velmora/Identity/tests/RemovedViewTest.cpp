/*
 * Checks the wording and the buttons of the views for a removed Mac, for a Mac that cannot sign
 * and for recovering with a kit. The views are built directly from fixed values, with callbacks
 * that count presses, so no model is involved. File choices come from scripted panels. Some states
 * are also grabbed as pictures, and those calls have to succeed.
 */
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/RecoverView.h"
#include "Velmora/Devices/WordsField.h"
#include "Velmora/Devices/tests/Grab.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Identity/RemovedView.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Cause = CannotSignView::Cause;

namespace {

// 2026-03-04T23:30:00Z.
constexpr Date kLateOnTheFourth{1772667000};

// A view may have no sentence at all. That becomes an empty string here, which lets the table of
// cases below write it as QString().
QString sentenceOf(Lede* lede) { return lede->sentence() ? lede->sentence()->text() : QString(); }

} // namespace

TEST(RemovedView, SaysWhenAndByWhomAndRunsItsActions)
{
    const QTimeZone utc(QByteArray("UTC"));
    // One hour east of UTC, 3600 seconds: 23:30 on March 4 becomes 00:30 on March 5, so the same
    // moment has to be given another date than in UTC.
    const QTimeZone eastByOne(3600);
    const QString tail = QStringLiteral(". It can no longer answer, ask or receive anything new. What it already holds "
                                        "stays here until you erase it.");
    // Without a device name the line ends after the date and names nobody.
    EXPECT_EQ(RemovedView::detailLine(std::nullopt, kLateOnTheFourth, utc),
              QStringLiteral("This Mac was removed from your devices on Mar 4") + tail);
    EXPECT_EQ(RemovedView::detailLine(QStringLiteral("iPhone"), kLateOnTheFourth, eastByOne),
              QStringLiteral("This Mac was removed from your devices on Mar 5 by your iPhone") + tail);

    int erased = 0;
    int added = 0;
    RemovedView view(QStringLiteral("iPhone"), kLateOnTheFourth, eastByOne, [&] { ++erased; }, [&] { ++added; });
    EXPECT_EQ(view.lede()->heading()->text(), QStringLiteral("This Mac was removed from your devices."));
    EXPECT_EQ(view.eraseButton()->titleText()->text(), QStringLiteral("Erase Velmora from this Mac"));
    EXPECT_EQ(view.addAgainButton()->titleText()->text(), QStringLiteral("Add this Mac again"));
    view.eraseButton()->click();
    view.addAgainButton()->click();
    EXPECT_EQ(erased, 1);
    EXPECT_EQ(added, 1);
    auto* details = view.findChild<Details*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isOpen());
    // The picture is taken of a view made by this function, not of the one pressed above.
    EXPECT_TRUE(app::test::grabLightAndDark(QStringLiteral("removed"), 560, [] {
        return new RemovedView(QStringLiteral("iPhone"), kLateOnTheFourth, QTimeZone(3600), [] {}, [] {});
    }));
    EXPECT_TRUE(app::test::grabLightAndDark(QStringLiteral("cannot-sign-not-now"), 560, [] {
        return new CannotSignView(Cause::notNow, true, [] {});
    }));
}

// Runs a table of causes through the view. Where the cause is faceIDChanged, the flag for another
// device changes the advice: without one it is the kit or a new mark, with one it is removing this
// Mac and adding it again.
TEST(CannotSignView, EachCauseSaysWhatCanBeDone)
{
    const QString again = QStringLiteral("Remove it from another of your devices and add it again.");
    // In each row exactly one of details and retries is true: a cause that trying again can get
    // past offers the button, and the others explain themselves in the details.
    struct Case {
        Cause cause;
        bool otherDevice;
        QString headline;
        QString sentence;
        bool details;
        bool retries;
    } cases[] = {
        {Cause::faceIDChanged, false, QStringLiteral("This Mac can no longer sign for your mark."),
         QStringLiteral("Use your recovery kit, or make a new mark."), true, false},
        {Cause::faceIDChanged, true, QStringLiteral("This Mac can no longer sign for your mark."), again, true, false},
        {Cause::restoredWithoutSecret, false, QStringLiteral("This Mac came back from a backup."), again, true, false},
        {Cause::lockout, true, QStringLiteral("The password is locked on this Mac."),
         QStringLiteral("Unlock it with your password, then try again."), false, true},
        {Cause::lidClosed, true, QStringLiteral("The password prompt cannot be reached."),
         QStringLiteral("Open the lid or connect your keyboard, then try again."), false, true},
        // The button says it: no sentence above it says the same.
        {Cause::notNow, true, QStringLiteral("This Mac cannot ask for your password right now."), QString(), false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline.toStdString());
        int retried = 0;
        CannotSignView view(c.cause, c.otherDevice, [&] { ++retried; });
        EXPECT_EQ(view.lede()->heading()->text(), c.headline);
        EXPECT_EQ(sentenceOf(view.lede()), c.sentence);
        EXPECT_EQ(view.findChild<Details*>() != nullptr, c.details);
        // Stops the test on a mismatch, since the lines after it depend on whether the button
        // exists.
        ASSERT_EQ(view.retryButton() != nullptr, c.retries);
        if (view.retryButton()) {
            view.retryButton()->click();
            EXPECT_EQ(retried, 1);
            // No line above the button says what the button says.
            for (const KitText* text : view.findChildren<KitText*>()) {
                // The button's own title is a child of the button and is left out; every other
                // text in the view is compared.
                if (text->parent() != view.retryButton()) {
                    EXPECT_NE(text->text(), QStringLiteral("Try again.")) << text->objectName().toStdString();
                }
            }
        }
    }
    // Without a retry there is nothing to press, only the sentence.
    CannotSignView notNow(Cause::notNow, false, {});
    // An empty callback means no button. The advice to try again then has to stand in the
    // sentence, which the table expects to be empty when the button is there.
    EXPECT_EQ(notNow.retryButton(), nullptr);
    // Finding no button of any kind also rules out the toggle of a details section.
    EXPECT_EQ(notNow.findChildren<QAbstractButton*>().size(), 0);
    EXPECT_EQ(sentenceOf(notNow.lede()), QStringLiteral("Try again."));
}

// Follows the view from choosing a file to typing the words, with the same view object throughout,
// so the order of the steps matters.
TEST(RecoverView, CollectsAFileAndWordsAndActsOnNothing)
{
    app::test::AnsweredPanels panels;
    RecoverView view(panels);
    int closed = 0;
    QObject::connect(&view, &RecoverView::closeRequested, [&] { ++closed; });
    view.resize(600, 800);
    view.show();
    auto* choose = view.findChild<QAbstractButton*>(QStringLiteral("chooseButton"));
    ASSERT_NE(choose, nullptr);
    EXPECT_NE(view.findChild<Details*>(QStringLiteral("details")), nullptr);
    EXPECT_NE(view.findChild<Details*>(QStringLiteral("noKit")), nullptr);
    EXPECT_TRUE(app::test::grabTo(&view, QStringLiteral("recover-choose")));

    // Cancelled: still choosing.
    choose->click();
    EXPECT_EQ(panels.openAsked, 1);
    EXPECT_EQ(view.chosen(), std::nullopt);
    EXPECT_NE(view.findChild<Details*>(QStringLiteral("noKit")), nullptr);

    // Queues the answer for the next press. The file does not exist, and the view still takes the
    // path as chosen.
    panels.opens.push_back(QStringLiteral("/nonexistent/kit.velmorakit"));
    choose->click();
    ASSERT_EQ(view.chosen(), QStringLiteral("/nonexistent/kit.velmorakit"));
    ASSERT_NE(view.field(), nullptr);
    view.field()->setPlainText(QStringLiteral("one two three four five six seven"));
    // Widgets of the choosing step may still be waiting for deletion. Clearing them out keeps the
    // old choose button from turning up in the search below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The only way on is Close.
    QList<QAbstractButton*> buttons;
    // The toggles of the details sections only unfold text, so they are not counted as a way on.
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
        if (button->objectName() != QLatin1String("detailsToggle")) buttons << button;
    QStringList names;
    for (QAbstractButton* button : buttons) names << button->objectName();
    EXPECT_TRUE(names.contains(QStringLiteral("closeButton")));
    EXPECT_FALSE(names.contains(QStringLiteral("chooseButton")));
    EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("later"))->text(),
              QStringLiteral("Recovering with a kit turns on in a later version of Velmora. Keep the file and the "
                             "words."));
    EXPECT_TRUE(app::test::grabTo(&view, QStringLiteral("recover-type")));
    // Closing is only a signal from the view; the count shows that it was emitted once.
    view.findChild<QAbstractButton*>(QStringLiteral("closeButton"))->click();
    EXPECT_EQ(closed, 1);
}

} } // namespace
