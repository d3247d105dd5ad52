// The device-change notices as the desktop shows them: the watcher compares
// the list, the notification centre keeps the requests with their delays,
// and the application hands the due ones to the notification server.

#include "Velmora/Devices/DeviceListWatcher.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/PortableHub.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Notify/DesktopNotifications.h"
#include "Velmora/Notify/tests/PrivateBus.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Portable/DeviceListWatcher.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::waitUntil;
using DeviceWords::Platform;

// A notification server on a private bus, and the application's notification
// centre on a test clock handing it what is due.
struct Desk {
    velmora::test::TempHome home;
    app::test::PrivateBus bus;
    app::test::NotificationServer server;
    // 2026-03-03T05:10:00Z
    FixedClock clock{Date{1772514600}};
    NotificationCentre centre{NotificationCentre::defaultFile(), clock};
    DesktopNotifications desktop{centre, bus.connect(QStringLiteral("app"))};

    bool ready() { return bus.started() && server.install(bus.connect(QStringLiteral("server"))); }
};

TEST(DeviceNoticesOnTheBus, AnAddedMacIsToldAtOnceAndRemindedWhenTheClockReachesEachReminder)
{
    Desk desk;
    ASSERT_TRUE(desk.ready());
    FixedClock& clock = desk.clock;
    NotificationCentre& centre = desk.centre;
    DesktopNotifications& desktop = desk.desktop;
    const app::test::NotificationServer& server = desk.server;

    velmora::test::ScriptedPortableIdentity identity;
    const DeviceSummary here = velmora::test::summaryOf("Mac", Platform::mac, clock.now().adding(-90 * 86400.0), true);
    identity.setListing(velmora::test::listingOf({here}));
    velmora::DeviceListWatcher watcher(
        identity, std::make_shared<MemoryDefaults>(),
        [&](const velmora::DeviceListWatcher::Notice& notice) { velmora::DeviceListWatcher::post(centre, notice); });
    ASSERT_TRUE(watcher.check(clock.now(), "UTC").has_value());
    ASSERT_TRUE(centre.pending().empty()) << "the first look only remembers";

    const DeviceSummary added = velmora::test::summaryOf("Studio", Platform::mac, clock.now().adding(-3600));
    identity.setListing(velmora::test::listingOf({here, added}));
    ASSERT_TRUE(watcher.check(clock.now(), "UTC").has_value());
    ASSERT_TRUE(waitUntil([&] { return server.shown().size() == 1; }));
    EXPECT_EQ(server.shown()[0].summary, QStringLiteral("Velmora"));
    EXPECT_EQ(server.shown()[0].body, QStringLiteral("Your devices changed: a Mac was added."));
    EXPECT_EQ(server.shown()[0].hints.value(QStringLiteral("urgency")).toInt(), 1);

    // The reminders wait for the clock, not for the wall.
    desktop.deliverDue();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.shown().size(), 1);
    const std::string reminder = "added-" + added.id.upperText();
    clock.advance(86400);
    desktop.deliverDue();
    ASSERT_TRUE(waitUntil([&] { return server.shown().size() == 2; }));
    EXPECT_TRUE(server.shown()[1].body.startsWith(QStringLiteral("A Mac was added to your devices on Mar 3. ")));
    EXPECT_EQ(server.shown()[1].hints.value(QStringLiteral("urgency")).toInt(), 2) << "time-sensitive is critical";
    ASSERT_EQ(centre.pending().size(), 1u);
    EXPECT_EQ(centre.pending().front().identifier, reminder + "-1");

    clock.advance(216000 - 86400);
    desktop.deliverDue();
    ASSERT_TRUE(waitUntil([&] { return server.shown().size() == 3; }));
    EXPECT_EQ(server.shown()[2].body, server.shown()[1].body);
    EXPECT_TRUE(centre.pending().empty());
}

// While the application is open, the device list it reads for its own
// screens is compared too: each change is told once, however often the same
// list is read again.
TEST(DeviceNoticesOnTheBus, WhileOpenEveryChangeTheDevicesModelReadsIsToldOnce)
{
    Desk desk;
    ASSERT_TRUE(desk.ready());
    FixedClock& clock = desk.clock;
    const app::test::NotificationServer& server = desk.server;

    auto identity = std::make_shared<velmora::test::ScriptedPortableIdentity>();
    const DeviceSummary here = velmora::test::summaryOf("Mac", Platform::mac, clock.now().adding(-90 * 86400.0), true);
    identity->setListing(velmora::test::listingOf({here}));
    PortableHub hub(identity, std::make_shared<MemoryDefaults>(), &desk.centre);
    DevicesModel& devices = hub.devices();
    devices.setClock([&clock] { return clock.now(); });
    devices.setZone(QTimeZone::utc());
    const auto finished = [](auto future) {
        return waitUntil([&] { return future.isFinished(); });
    };

    // Start-up: the check remembers the list, and the model reads it.
    ASSERT_TRUE(finished(hub.watcher().check(clock.now(), QTimeZone::utc())));
    ASSERT_TRUE(finished(devices.refresh()));

    // A device added while the application is open, then the list read again.
    clock.advance(60);
    const DeviceSummary ipad = velmora::test::summaryOf("Tablet", Platform::ipad, clock.now());
    identity->setListing(velmora::test::listingOf({here, ipad}));
    ASSERT_TRUE(finished(devices.refresh()));
    ASSERT_TRUE(waitUntil([&] { return server.shown().size() == 1; })) << server.shown().size();
    EXPECT_EQ(server.shown()[0].body, QStringLiteral("Your devices changed: an iPad was added."));
    clock.advance(60);
    ASSERT_TRUE(finished(devices.refresh()));
    ASSERT_TRUE(finished(hub.watcher().check(clock.now(), QTimeZone::utc())));

    // The device removed again.
    clock.advance(60);
    identity->setListing(velmora::test::listingOf({here}));
    ASSERT_TRUE(finished(devices.refresh()));
    ASSERT_TRUE(waitUntil([&] { return server.shown().size() >= 2; }));
    ASSERT_EQ(server.shown().size(), 2) << "the same list read again was told again";
    EXPECT_EQ(server.shown()[1].body, QStringLiteral("Your devices changed: a device was removed."));
}

} } // namespace
