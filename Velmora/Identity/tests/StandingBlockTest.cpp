/*
 * Checks which alerts, buttons and device count the standing block shows for a given device
 * listing, notification health and time. Block wires a scripted identity into a DevicesModel and
 * puts a StandingBlock on top, with a settable clock, a manual scheduler and counters behind the
 * buttons. A listing travels from the identity through refresh() into the model, and the block
 * fills itself from there, partly through queued work. That is why the tests wait on conditions
 * and flush deferred deletes before looking for widgets. The wording and order of the alerts are
 * also checked directly through the static functions, without a widget.
 */
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/tests/Grab.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Identity/StandingBlock.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/tests/ManualScheduler.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::FixedHealth;
using app::test::waitUntil;
using DeviceWords::Kind;
using DeviceWords::Platform;
using Health = NotificationsHealth::Snapshot;
using NotificationsHealth::Authorization;

namespace {

// 2026-03-03T05:10:00Z.
constexpr Date kNow{1772514600};
// In seconds, the unit the dates here are moved by: -30 * kDay is thirty days before kNow.
constexpr double kDay = 86400;

DeviceSummary thisMac() { return velmora::test::summaryOf("Mac", Platform::mac, kNow.adding(-30 * kDay), true); }
// Twenty days old by default, long enough ago that the phone raises no alert about a new device.
DeviceSummary phone(Date addedAt = kNow.adding(-20 * kDay))
{
    return velmora::test::summaryOf("iPhone", Platform::iphone, addedAt);
}
DeviceSummary kit() { return velmora::test::summaryOf("Recovery kit", Platform::kit, kNow.adding(-2 * kDay), false, Kind::recovery); }

// The fields run as the case table below names them: authorization, time-sensitive, background
// refresh, low power. A fifth, left at its default here, is false when there is no notification
// server.
const Health kAllOn{Authorization::authorized, true, true, false};
const Health kDenied{Authorization::denied, true, true, false};

// Holds everything a StandingBlock needs, shown at a width of 560. The callbacks capture this
// object's address, so it must stay where it was built.
struct Block {
    explicit Block(std::optional<DeviceListing> listing, StandingBlock::Part part = StandingBlock::Part::all,
                   NotificationsHealth::Settings settings = {2, 2, false}, bool settingsFound = true)
        : model(held, [this] { return now; }, QTimeZone(QByteArray("UTC")))
    {
        // Set before the block is built, because showing the block makes it read the settings.
        health.settings = settings;
        // With a listing, the model has it before the block exists, so the block starts out
        // filled. With none, the model is left with neither a listing nor a problem.
        if (listing) {
            identity.setListing(*listing);
            model.refresh();
            EXPECT_TRUE(waitUntil([&] { return model.listing().has_value(); }));
        }
        std::function<bool()> openSettings;
        // Counts the press and reports success, since the count is above zero after the increment.
        // When settingsFound is false the function stays empty, which tells the block there are no
        // settings to open.
        if (settingsFound) openSettings = [this] { return ++settingsOpened > 0; };
        block = std::make_unique<StandingBlock>(model, [this] { ++devicesOpened; }, [this] { ++kitOpened; }, part,
                                                nullptr, &health, &scheduler, std::move(openSettings));
        block->resize(560, 400);
        block->show();
        // A block with nothing to show hides itself and may never read its health, so being hidden
        // ends the wait too.
        waitUntil([&] { return block->health().has_value() || !block->isVisible(); }, 2000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A widget given to deleteLater remains a child until its delete event runs, so those events
    // are flushed first; otherwise a lookup could return one that has already been replaced. The
    // default type suits checks that only ask whether something is there.
    template <class T = QWidget> T* find(const char* name) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return block->findChild<T*>(QString::fromLatin1(name));
    }
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    FixedHealth health;
    // The model's clock.
    Date now = kNow;
    app::test::ManualScheduler scheduler;
    DevicesModel model;
    // Declared after the model, health and scheduler it uses, so it is destroyed before them.
    std::unique_ptr<StandingBlock> block;
    int devicesOpened = 0;
    int kitOpened = 0;
    int settingsOpened = 0;
};

} // namespace

TEST(StandingBlock, WhenTheNotificationsWarningApplies)
{
    const DeviceListing two = velmora::test::listingOf({thisMac(), phone()});
    const DeviceListing lone = velmora::test::listingOf({thisMac()});
    DeviceListing notYet = two;
    // Still a day away at kNow, the time passed to the check, so this listing gives no warning
    // even with notifications denied.
    notYet.devices[0].answersFrom = kNow.adding(kDay);
    // The first eight cases keep the two-device listing and vary the health; the last two keep
    // notifications denied and vary the listing.
    struct Case {
        const char* name;
        Health health;
        const DeviceListing* listing;
        bool warns;
    } cases[] = {
        {"fully on", kAllOn, &two, false},
        {"denied", kDenied, &two, true},
        {"not determined", {Authorization::notDetermined, true, true, false}, &two, true},
        {"provisional", {Authorization::provisional, true, true, false}, &two, true},
        {"ephemeral counts as on", {Authorization::ephemeral, true, true, false}, &two, false},
        {"time-sensitive off", {Authorization::authorized, false, true, false}, &two, true},
        {"background refresh off", {Authorization::authorized, true, false, false}, &two, true},
        // A desktop's power saving holds back none of the notices Velmora
        // shows itself.
        {"low power", {Authorization::authorized, true, true, true}, &two, false},
        {"one device and no kit", kDenied, &lone, false},
        {"answering from tomorrow", kDenied, &notYet, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StandingBlock::warnsAboutNotifications(c.health, *c.listing, kNow), c.warns);
    }
    // A recovery kit is enough to make the warning apply: the same Mac without one gave none in
    // the table.
    DeviceListing loneWithKit = velmora::test::listingOf({thisMac(), kit()});
    EXPECT_TRUE(StandingBlock::warnsAboutNotifications(kDenied, loneWithKit, kNow));
}

TEST(StandingBlock, WithoutANotificationServerTheWarningAsksForNothingThatCannotBeDone)
{
    const DeviceListing two = velmora::test::listingOf({thisMac(), phone()});
    // Authorization is denied here as well, but the last field says there is no server, and that
    // decides the wording.
    const Health noServer{Authorization::denied, true, true, false, false};
    const StandingState state = StandingState(two, kNow, "UTC", true);
    const std::vector<std::string> alerts = StandingBlock::alerts(state, noServer, two, kNow);
    // One alert, so the sentence about the missing server replaces the usual warning instead of
    // joining it.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front(), "Your devices cannot warn you about changes here.");

    // As the home shows it: the warning alone, and nothing to press for it.
    Block b(two, StandingBlock::Part::all, NotificationsHealth::Settings{1, 2, false, false});
    ASSERT_NE(b.find("firstAlert"), nullptr);
    EXPECT_EQ(b.find<KitText>("firstAlert")->text(), QStringLiteral("Your devices cannot warn you about changes here."));
    // This block was given a working way to open settings, so the button is absent because of the
    // missing server.
    EXPECT_EQ(b.find("openSettingsButton"), nullptr);
    EXPECT_TRUE(app::test::grabLightAndDark(QStringLiteral("standing-no-notification-server"), 560, [&] {
        return new StandingBlock(b.model, [] {}, [] {}, StandingBlock::Part::all, nullptr, &b.health, nullptr,
                                 [] { return true; });
    }));
}

TEST(StandingBlock, NothingToShowWithoutAListingOrAProblem)
{
    Block all(std::nullopt);
    EXPECT_FALSE(all.block->isVisible());
    EXPECT_EQ(all.find("myDevicesRow"), nullptr);

    // Unlike the full block, the row alone stays in place without a listing, but has no chip as
    // there is nothing to count.
    Block row(std::nullopt, StandingBlock::Part::row);
    auto* choice = row.find<Choice>("myDevicesRow");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->chip(), nullptr);
}

TEST(StandingBlock, AProblemShowsAQuestionMarkAndTryAgain)
{
    Block b(std::nullopt);
    // Set after the block is built, so the refresh on the next line is the read that fails.
    b.identity.fail("listing", PortableUnavailable::refused("The directory could not be reached."));
    b.model.refresh();
    ASSERT_TRUE(waitUntil([&] { return b.model.problem().has_value(); }));
    auto* row = b.find<Choice>("myDevicesRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->chip()->text(), QStringLiteral("?"));
    // Taken before the click, so the reads already made cannot pass for the retry.
    const int reads = b.identity.calls("listing");
    b.find<QAbstractButton>("tryAgainButton")->click();
    EXPECT_TRUE(waitUntil([&] { return b.identity.calls("listing") > reads; }));

    Block alerts(std::nullopt, StandingBlock::Part::alerts);
    alerts.identity.fail("listing", PortableUnavailable::refused("The directory could not be reached."));
    alerts.model.refresh();
    ASSERT_TRUE(waitUntil([&] { return alerts.model.problem().has_value(); }));
    // The alerts part leaves both the row and the retry button out, even while the model has a
    // problem.
    EXPECT_EQ(alerts.find("myDevicesRow"), nullptr);
    EXPECT_EQ(alerts.find("tryAgainButton"), nullptr);
}

TEST(StandingBlock, NoTallerThanItsWords)
{
    // The block's least height is never more than its words take at a real
    // width, so a panel sized to its hints holds no blank band above the
    // device count.
    Block b(velmora::test::listingOf({thisMac()}));
    // The alert for a lone Mac has to be there, as its wrapped text is what makes the height
    // depend on the width.
    ASSERT_NE(b.find("firstAlert"), nullptr);
    // The rows are laid out once the queued refill has run.
    ASSERT_TRUE(waitUntil([&] { return b.block->heightForWidth(560) > 0; }));
    EXPECT_LE(b.block->minimumSizeHint().height(), b.block->heightForWidth(560));

    // Declared after b, whose model, health and scheduler the inner block borrows, so the panel
    // and the block it owns are destroyed first.
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* block = new StandingBlock(b.model, [] {}, [] {}, StandingBlock::Part::all, nullptr, &b.health, &b.scheduler);
    layout->addWidget(block);
    panel.setFixedWidth(560);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return block->health().has_value(); }, 2000));
    panel.adjustSize();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* row = block->findChild<Choice*>("myDevicesRow");
    ASSERT_NE(row, nullptr);
    KitText* what = row->row()->whatText();
    KitText* why = row->row()->whyText();
    // Both points are mapped into the row, so this is the gap from the bottom of the first text to
    // the top of the second. With a bottom at 30 and a top at 40 it would be 10, within the 12
    // allowed.
    EXPECT_LE(why->mapTo(row, QPoint(0, 0)).y() - what->mapTo(row, QPoint(0, what->height())).y(), 12);
    // One pixel of slack is allowed over the height the words need at the width the block was
    // given.
    EXPECT_LE(block->height(), block->heightForWidth(block->width()) + 1);
}

TEST(StandingBlock, TimeBasedLinesFollowTheClock)
{
    // A kit made ten minutes ago on this Mac, beside a phone: only the kit
    // alert shows.
    DeviceListing listing = velmora::test::listingOf({thisMac(), phone(), kit()});
    // Ten minutes before kNow is 05:00 on the same UTC day, hence "made today" below.
    listing.kitMadeAt = kNow.adding(-600);
    listing.kitMadeOn = "Mac";
    Block b(listing);
    // Gives an empty string when no alert is shown, so a missing alert fails the comparison
    // instead of crashing.
    const auto firstAlert = [&]() -> QString {
        auto* alert = b.find<KitText>("firstAlert");
        return alert ? alert->text() : QString();
    };
    EXPECT_EQ(firstAlert(), QStringLiteral("Recovery kit: made today on your Mac. If that was not you, remove it."));

    // Just after midnight the listing is the same; only the day has changed.
    b.now = Date{1772582430}; // 2026-03-04T00:00:30Z
    // The scheduler and the model's clock are separate: now is moved first, then the scheduler is
    // advanced by one check interval so that the block looks at it. No refresh is involved.
    b.scheduler.advance(StandingBlock::clockCheckSeconds);
    EXPECT_EQ(firstAlert(), QStringLiteral("Recovery kit: made Mar 3 on your Mac. If that was not you, remove it."));

    // Three days after the kit was made it is no longer news.
    b.now = listing.kitMadeAt->adding(259200);
    b.scheduler.advance(StandingBlock::clockCheckSeconds);
    EXPECT_EQ(b.find("firstAlert"), nullptr);
    EXPECT_EQ(b.find<Choice>("myDevicesRow")->chip()->tint(), Tint(StateChip::colourOf(StateChip::Tone::quiet)));

    // Hidden, the block stops looking.
    b.block->hide();
    // Nothing may be left scheduled once the block is hidden.
    EXPECT_EQ(b.scheduler.pending(), 0u);
}

TEST(StandingBlock, AloneLeadsWithItsTwoActionsAndTheRestWaitInDetails)
{
    // The Watch is a plain member added 300 seconds ago. It does not count as able to change
    // devices, so the Mac is still the only one that can.
    DeviceListing listing = velmora::test::listingOf({thisMac(), velmora::test::summaryOf("Watch", Platform::watch, kNow.adding(-300), false, Kind::member)});
    // A time of making without a kit among the devices adds no kit alert: the first alert still
    // says there is none, and just two are expected below.
    listing.kitMadeAt = kNow.adding(-kDay);
    Block b(listing);
    auto* first = b.find<KitText>("firstAlert");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Only this Mac can change your devices, and there is no recovery kit. If "
                                            "you lose it, your mark cannot come back."));
    b.find<QAbstractButton>("makeKitButton")->click();
    b.find<QAbstractButton>("addDeviceButton")->click();
    EXPECT_EQ(b.kitOpened, 1);
    EXPECT_EQ(b.devicesOpened, 1);
    auto* details = b.find<Details>("moreAlerts");
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isOpen());
    // The chip counts the devices, here the Mac and the Watch. The quiet block in the next test
    // shows the same 2 with no alerts at all.
    EXPECT_EQ(b.find<Choice>("myDevicesRow")->chip()->text(), QStringLiteral("2"));
    EXPECT_EQ(b.find("openSettingsButton"), nullptr);

    const StandingState state = b.model.standing(listing);
    const std::vector<std::string> alerts = StandingBlock::alerts(state, kAllOn, listing, kNow);
    // The alert about being alone leads and the new device follows; the 300 seconds since it was
    // added read as 5 minutes.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1], "An Apple Watch was added 5 minutes ago. If it is not yours, remove it.");
    const std::vector<std::string> warned = StandingBlock::alerts(state, kDenied, listing, kNow);
    ASSERT_EQ(warned.size(), 3u);
    // The notifications warning comes after the other alerts, so here it would wait in the details
    // rather than lead.
    EXPECT_EQ(warned[2], StandingBlock::notificationsWarning);
    EXPECT_TRUE(app::test::grabLightAndDark(QStringLiteral("standing-alone"), 560, [&] {
        return new StandingBlock(b.model, [] {}, [] {}, StandingBlock::Part::all, nullptr, &b.health);
    }));
}

TEST(StandingBlock, TheNotificationsWarningAloneOffersSettings)
{
    const DeviceListing listing = velmora::test::listingOf({thisMac(), phone()});
    Block quiet(listing);
    EXPECT_EQ(quiet.find("firstAlert"), nullptr);
    EXPECT_EQ(quiet.find<Choice>("myDevicesRow")->chip()->text(), QStringLiteral("2"));

    // The settings are read each time the block is shown.
    Block b(std::nullopt);
    // Changed after construction, while the block has no listing and is hidden. The warning can
    // appear only if the settings are read again once the listing brings the block back.
    b.health.settings = {1, 2, false};
    b.identity.setListing(listing);
    b.model.refresh();
    // On a timeout the message tells which step is missing: being visible, the denied health, or
    // the listing.
    ASSERT_TRUE(waitUntil([&] { return b.find("firstAlert") != nullptr; }, 3000))
        << b.block->isVisible() << " " << (b.block->health() == kDenied) << " " << b.model.listing().has_value();
    EXPECT_EQ(b.find<KitText>("firstAlert")->text(), QString::fromLatin1(StandingBlock::notificationsWarning));
    ASSERT_NE(b.find("openSettingsButton"), nullptr);
    b.find<QAbstractButton>("openSettingsButton")->click();
    EXPECT_EQ(b.settingsOpened, 1);
    // With a phone beside the Mac there is no alert about being alone, so no kit is offered, and a
    // single alert leaves nothing for the details.
    EXPECT_EQ(b.find("makeKitButton"), nullptr);
    EXPECT_EQ(b.find("moreAlerts"), nullptr);
    EXPECT_TRUE(app::test::grabLightAndDark(QStringLiteral("standing-notifications"), 560, [&] {
        return new StandingBlock(b.model, [] {}, [] {}, StandingBlock::Part::all, nullptr, &b.health, nullptr,
                                 [] { return true; });
    }));

    // Settings that are not there, or that could not turn on what nothing
    // here shows, are not offered; the warning stays, and without a
    // notification server it asks for nothing no setting can give.
    for (const auto& [settings, found, warning] :
         {std::tuple{NotificationsHealth::Settings{1, 2, false}, false, StandingBlock::notificationsWarning},
          std::tuple{NotificationsHealth::Settings{1, 2, false, false}, true, StandingBlock::noServerWarning}}) {
        // The first pass has notifications denied and no way to open settings; the second has a
        // way to open them but no server. Neither offers the button, and only the wording differs.
        Block without(listing, StandingBlock::Part::all, settings, found);
        ASSERT_NE(without.find("firstAlert"), nullptr);
        EXPECT_EQ(without.find<KitText>("firstAlert")->text(), QString::fromLatin1(warning));
        EXPECT_EQ(without.find("openSettingsButton"), nullptr);
    }

    // The row alone shows no alerts, though it counts them.
    Block row(listing, StandingBlock::Part::row, {1, 2, false});
    // Checked first, so that the missing alert below cannot be put down to health that was not
    // read yet.
    ASSERT_EQ(row.block->health(), kDenied);
    EXPECT_EQ(row.find("firstAlert"), nullptr);
    EXPECT_EQ(row.find("openSettingsButton"), nullptr);
    EXPECT_NE(row.find("myDevicesRow"), nullptr);
}

} } // namespace
