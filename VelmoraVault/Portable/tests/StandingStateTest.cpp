/*
 * Checks the sentences a StandingState derives from a device listing, a moment, a time zone and
 * the choice whether to count this device. The first test covers the device count and the warning
 * that a single device controls the list, the second the kit alerts, the third the notice about a
 * newly added device. The helpers build listings relative to kNow, and the expected days are New
 * York calendar days.
 */
#include "VelmoraVault/Portable/StandingState.h"
#include "tests/support/portable/DeviceFixtures.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using DeviceWords::Kind;
using DeviceWords::Platform;

namespace {

// 2026-03-03T05:10:00Z.
constexpr Date kNow{1772514600};
constexpr double kDay = 86400;
const char* const kZone = "America/New_York";

DeviceSummary device(const char* label, Platform platform, Date addedAt, Kind kind = Kind::device)
{
    return test::summaryOf(label, platform, addedAt, false, kind);
}

// Thirty days old by default, well outside the three-day window, so this Mac counts as recent only
// when a test passes a later date.
DeviceSummary thisMac(Date addedAt = kNow.adding(-30 * kDay)) { return test::summaryOf("Mac", Platform::mac, addedAt, true); }

DeviceSummary kitEntry() { return device("Recovery kit", Platform::kit, kNow.adding(-40 * kDay), Kind::recovery); }

// The kit's date belongs to the listing and not to the kit entry, so a test can supply either one
// without the other.
DeviceListing listingOf(std::vector<DeviceSummary> devices, std::optional<Date> kitMadeAt = std::nullopt)
{
    DeviceListing listing = test::listingOf(std::move(devices));
    listing.kitMadeAt = kitMadeAt;
    return listing;
}

const std::string kOnlyThisMac =
    "Only this Mac can change your devices, and there is no recovery kit. If you lose it, your mark cannot come back.";

} // namespace

TEST(StandingStateTest, CountAndWhoAloneCanChangeTheList)
{
    DeviceSummary phone = device("iPhone", Platform::iphone, kNow.adding(-20 * kDay));
    // A member is counted among the devices but cannot change the list, so this Mac beside the
    // watch is still alone.
    DeviceSummary watch = device("Apple Watch", Platform::watch, kNow.adding(-20 * kDay), Kind::member);
    // The kit entry and its date act separately: with the entry but no date, the count still says
    // "No recovery kit." while the warning is already gone. The entry itself is never counted as a
    // device. Forty days before March 3 gives the expected Jan 22.
    struct Case {
        const char* name;
        DeviceListing listing;
        bool countThisDevice;
        std::string count;
        std::optional<std::string> alone;
    } cases[] = {
        {"empty list", listingOf({}), true, "Your devices: 0. No recovery kit.",
         "No device here can change your devices, and there is no recovery kit."},
        {"this Mac alone", listingOf({thisMac()}), true, "Your devices: 1. No recovery kit.", kOnlyThisMac},
        {"another device without a local name", listingOf({phone}), true, "Your devices: 1. No recovery kit.",
         "Only your iPhone can change your devices, and there is no recovery kit. If you lose it, your mark cannot "
         "come back."},
        {"a member does not change the list", listingOf({thisMac(), watch}), true,
         "Your devices: 2. No recovery kit.", kOnlyThisMac},
        {"kit entry without a date", listingOf({thisMac(), kitEntry()}), true, "Your devices: 1. No recovery kit.",
         std::nullopt},
        {"kit with its date", listingOf({thisMac(), kitEntry()}, kNow.adding(-40 * kDay)), true,
         "Your devices: 1. Recovery kit: made Jan 22.", std::nullopt},
        {"two changers", listingOf({thisMac(), phone}), true, "Your devices: 2. No recovery kit.", std::nullopt},
        {"this device left out", listingOf({thisMac(), phone}), false, "Your devices: 1. No recovery kit.",
         "Only your iPhone can change your devices, and there is no recovery kit. If you lose it, your mark cannot "
         "come back."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing false takes this Mac out of both results: of two devices that can change the
        // list, one is counted and the phone is named as the only one.
        const StandingState state(c.listing, kNow, kZone, c.countThisDevice);
        EXPECT_EQ(state.count, c.count);
        EXPECT_EQ(state.alone, c.alone);
    }

    // The local name takes the place of the label after "your", here too.
    DeviceSummary named = phone;
    named.localName = "Anna's phone";
    EXPECT_EQ(StandingState(listingOf({named}), kNow, kZone, true).alone,
              "Only your Anna's phone can change your devices, and there is no recovery kit. If you lose it, your "
              "mark cannot come back.");
}

TEST(StandingStateTest, KitAlerts)
{
    // Takes the listing by value, so each call judges a snapshot and the test can go on changing
    // its own copy.
    const auto alertFor = [](DeviceListing listing) {
        return StandingState(listing, kNow, kZone, true).kitAlert;
    };
    // With both flags set the used kit is reported first; the older kind shows only once
    // kitWasUsed is cleared. The kit is forty days old, so its date raises no alert of its own.
    DeviceListing used = listingOf({thisMac(), kitEntry()}, kNow.adding(-40 * kDay));
    used.kitWasUsed = true;
    used.kitIsOlder = true;
    EXPECT_EQ(alertFor(used), "Your recovery kit has been used. Make a new one.");
    used.kitWasUsed = false;
    EXPECT_EQ(alertFor(used), "Your recovery kit is an older kind. Make a new one.");

    // 71 hours back from 00:10 on March 3 is 01:10 on Feb 28 in New York, one hour inside the
    // three-day window.
    DeviceListing recent = listingOf({thisMac(), kitEntry()}, kNow.adding(-(3 * kDay - 3600)));
    recent.kitMadeOn = "iPhone";
    EXPECT_EQ(alertFor(recent), "Recovery kit: made Feb 28 on your iPhone. If that was not you, remove it.");
    // Exactly three days is outside the window, the same limit as for recently added devices.
    recent.kitMadeAt = kNow.adding(-3 * kDay);
    EXPECT_EQ(alertFor(recent), std::nullopt);
    // Earlier the same New York day (kNow is 00:10 there).
    DeviceListing today = listingOf({thisMac(), kitEntry()}, kNow.adding(-300));
    EXPECT_EQ(alertFor(today), "Recovery kit: made today on your device. If that was not you, remove it.");
    // A date ahead of the clock still raises the alert, so a wrong clock cannot hide a new kit.
    DeviceListing ahead = listingOf({thisMac(), kitEntry()}, kNow.adding(2 * kDay));
    EXPECT_TRUE(alertFor(ahead).has_value());
}

TEST(StandingStateTest, RecentlyAddedNamesOnlyTheLatestOtherDevice)
{
    DeviceSummary phone = device("iPhone", Platform::iphone, kNow.adding(-3600 * 5));
    const StandingState recent(listingOf({thisMac(), phone}), kNow, kZone, true);
    EXPECT_EQ(recent.recentlyAdded, "An iPhone was added 5 hours ago. If it is not yours, remove it.");
    EXPECT_EQ(recent.recentDevice, phone);

    // This Mac is the latest: nothing, although the phone is recent too.
    const StandingState mine(listingOf({thisMac(kNow.adding(-60)), phone}), kNow, kZone, true);
    EXPECT_EQ(mine.recentlyAdded, std::nullopt);
    EXPECT_EQ(mine.recentDevice, std::nullopt);

    // The limit is excluded here as well: at exactly three days the phone is no longer announced.
    phone.addedAt = kNow.adding(-3 * kDay);
    EXPECT_EQ(StandingState(listingOf({thisMac(), phone}), kNow, kZone, true).recentlyAdded, std::nullopt);
}

} } // namespace
