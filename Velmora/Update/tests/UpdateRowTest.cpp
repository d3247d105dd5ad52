/*
 * Checks the settings row for updates from two sides: the content computed from an Updater's
 * state, and the widgets a live row shows as that state changes. Tests arrange a fresh
 * UpdaterWorld through the updater's setters or its local feed, then read UpdateRowContent or
 * search the row for named children. Clicks go back into the updater, whose effects are seen in
 * the world's opened addresses, quit count, feed requests and log. The last test runs a whole
 * install, down to the swap script's final log line.
 */
#include "Velmora/Update/UpdateRow.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/tests/Grab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Update/tests/UpdaterFixture.h"


#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::testing;

namespace {

// Has the length of a SHA-256 in hex, which is enough for an offer that is shown but not
// installed.
const std::string kDigest(64, 'a');

// Without notes the row falls back to "A new version is ready.", so the default argument selects
// that wording.
Updater::Info offer(std::optional<QString> notes = std::nullopt)
{
    return Updater::Info{QStringLiteral("1.4.0"), QStringLiteral("https://get.example.test/mac/Velmora-1.4.0.tar.gz"),
                         std::move(notes), QString::fromStdString(kDigest)};
}

using Offer = UpdateRowContent::Offer;

// The row as the model now stands, on paper in both appearances, for review.
void grab(Updater& updater, const QString& name)
{
    // The factory builds a new row from the updater as it stands, so the pictures do not depend on
    // the row a test is already holding.
    EXPECT_TRUE(velmora::app::test::grabLightAndDark(QStringLiteral("update-row-") + name, 560,
                                       [&updater] { return new UpdateRow(updater); }));
}

} // namespace

// Compares plain content values, with no widget built, so a wrong section shows up here apart from
// any layout or event handling.
TEST(UpdateRowTest, EachModelStateShowsItsSections)
{
    const QString failure = QStringLiteral("The update did not install (the update could not be opened). The "
                                           "installer page is open instead.");
    // `shown` lists the notice, the offer and the manual status in that order. Within an offer,
    // the first flag is true only in the failed case, and the two after it turn false while
    // installing.
    struct Case {
        const char* what;
        std::function<void(Updater&)> arrange;
        UpdateRowContent shown;
    } cases[] = {
        {"nothing", [](Updater&) {}, {}},
        {"notice only", [](Updater& u) { u.setNotice(QStringLiteral("The last update did not finish.")); },
         {QStringLiteral("The last update did not finish."), std::nullopt, std::nullopt}},
        {"offer without notes",
         [](Updater& u) { u.setAvailable(offer()); },
         {std::nullopt, Offer{"Update", "A new version is ready.", "1.4.0", false, true, true, std::nullopt},
          std::nullopt}},
        {"offer hides the notice",
         [](Updater& u) {
             // The notice stays set in the model and the offer takes its place in the row; the
             // expected first member is therefore empty.
             u.setNotice(QStringLiteral("The last update did not finish."));
             u.setAvailable(offer(QStringLiteral("Faster start.")));
         },
         {std::nullopt, Offer{"Update", "Faster start.", "1.4.0", false, true, true, std::nullopt}, std::nullopt}},
        {"installing",
         [](Updater& u) {
             u.setAvailable(offer(QStringLiteral("Faster start.")));
             u.setInstalling(true);
             // While installing, the phase replaces the notes as the offer's text and the version
             // is left blank, although the offer still holds both.
             u.setPhase(QStringLiteral("Verifying"));
         },
         {std::nullopt, Offer{"Updating", "Verifying", "", false, false, false, std::nullopt}, std::nullopt}},
        {"failed",
         [&](Updater& u) {
             u.setAvailable(offer());
             // fail() ends the install, so the row returns to its "Update" heading and version,
             // with the sentence added in the offer's last member.
             u.fail(failure);
         },
         {std::nullopt, Offer{"Update", "A new version is ready.", "1.4.0", true, true, true, failure}, std::nullopt}},
        {"dismissed keeps the notice hidden",
         [](Updater& u) {
             u.setNotice(QStringLiteral("The last update did not finish."));
             u.setAvailable(offer());
             u.setDismissed(true);
             // Dismissing hides the offer without bringing the notice back, yet the answer of a
             // manual check still has to show.
             u.setManualStatus(QStringLiteral("Checking"));
         },
         {std::nullopt, std::nullopt, QStringLiteral("Checking")}},
    };
    for (const auto& c : cases) {
        // A new world for each case keeps one case's notice, offer or failure from leaking into
        // the next.
        UpdaterWorld world;
        c.arrange(*world.updater);
        EXPECT_EQ(UpdateRowContent::of(*world.updater), c.shown) << c.what;
    }
}

TEST(UpdateRowTest, TheRowFollowsTheModelAndItsButtonsAct)
{
    UpdaterWorld world;
    Updater& updater = *world.updater;
    auto* row = new UpdateRow(updater);
    EXPECT_EQ(row->findChild<Choice*>(), nullptr);
    updater.setNotice(QStringLiteral("The last update, to 1.4.0, did not finish. This is still Velmora 1.3.2. Check for "
                                     "updates again, or get the installer from download.velmora.invalid."));
    ASSERT_NE(row->findChild<Why*>(QStringLiteral("updateNoticeText")), nullptr);
    EXPECT_NE(row->findChild<Hairline*>(), nullptr);
    grab(updater, QStringLiteral("notice"));

    updater.setAvailable(Updater::Info{QStringLiteral("1.4.0"), QString::fromStdString(world.archiveURL()),
                                       QStringLiteral("Signing is faster and the scan sheet opens at once."),
                                       QString::fromStdString(kDigest)});
    // Runs the events posted by the change before the row's children are searched again.
    QCoreApplication::processEvents();
    auto* choice = row->findChild<Choice*>(QStringLiteral("updateChoice"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->row()->whatText()->text(), QStringLiteral("Update"));
    ASSERT_NE(choice->chip(), nullptr);
    EXPECT_EQ(choice->chip()->text(), QStringLiteral("1.4.0"));
    // The notice is still set in the model here; only its text has left the row.
    EXPECT_EQ(row->findChild<Why*>(QStringLiteral("updateNoticeText")), nullptr);
    grab(updater, QStringLiteral("offer"));

    // "Get the installer instead" opens the offer's own link.
    row->findChild<TinyButton*>(QStringLiteral("updateGetInstaller"))->click();
    // The offer carries its own link, so the page is opened during the click and no wait is
    // needed. The injected openURL records the address and starts no browser.
    ASSERT_EQ(world.opened.size(), 1u);
    EXPECT_EQ(world.opened[0].toString().toStdString(), world.archiveURL());

    // "Not now" hides the offer; a manual check brings it back.
    row->findChild<TinyButton*>(QStringLiteral("updateNotNow"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(row->findChild<Choice*>(), nullptr);
    EXPECT_TRUE(updater.dismissed());

    // Clears the flag directly, which is the part of a manual check that brings the offer back,
    // without needing a feed.
    updater.setDismissed(false);
    updater.setInstalling(true);
    updater.setPhase(QStringLiteral("Downloading 1.4.0") + QString::fromUtf8("\u2026"));
    QCoreApplication::processEvents();
    // An install under way cannot be put off, so the button is gone until it ends.
    EXPECT_EQ(row->findChild<TinyButton*>(QStringLiteral("updateNotNow")), nullptr);
    EXPECT_EQ(row->findChild<Choice*>()->row()->whatText()->text(), QStringLiteral("Updating"));
    grab(updater, QStringLiteral("installing"));

    updater.fail(QStringLiteral("The update did not install (the download did not match its published hash). The "
                                "installer page is open instead."));
    updater.setManualStatus(QStringLiteral("Velmora 1.4.0 is available."));
    QCoreApplication::processEvents();
    EXPECT_NE(row->findChild<Why*>(QStringLiteral("updateFailure")), nullptr);
    EXPECT_NE(row->findChild<Why*>(QStringLiteral("updateManualStatus")), nullptr);
    EXPECT_EQ(row->findChild<Choice*>()->chip()->text(), QStringLiteral("1.4.0"));
    grab(updater, QStringLiteral("failed"));
    delete row;
}

TEST(UpdateRowTest, PressingUpdateTwiceStartsOneInstall)
{
    UpdaterWorld world;
    // Must come before publish(), which takes the manifest's digest from the archive copy saved
    // here.
    world.serveRelease({});
    world.publish("1.4.0");
    world.checkFeed();
    UpdateRow row(*world.updater);
    auto* choice = row.findChild<Choice*>(QStringLiteral("updateChoice"));
    ASSERT_NE(choice, nullptr);
    // Both clicks land before the event loop runs again, so the second meets an install that has
    // only just begun.
    choice->click();
    choice->click();
    ASSERT_TRUE(waitUntil([&] { return world.quits == 1; }, 20000)) << world.log();
    // The condition is never true: this only runs events for 300 ms, time enough for a second
    // install to show itself in the counts below.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(world.feed.count("/mac/Velmora-1.4.0.tar.gz"), 1);
    EXPECT_EQ(world.quits, 1);
    // Waits for the swap script to end, since it still works inside the world's temporary home,
    // which goes away with the world.
    ASSERT_TRUE(waitUntil([&] { return world.log().find("== done") != std::string::npos; }, 20000)) << world.log();
}

} } // namespace
