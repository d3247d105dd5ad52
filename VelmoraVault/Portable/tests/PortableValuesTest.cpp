/*
 * Pins how a DeviceListing separates the recovery kit from the devices, which device it reports as
 * recently added, how a summary is spoken, and what a refusal says. Dates are counted back from
 * the fixed kNow rather than a running clock. The device() helper builds entries that are not this
 * device, so a test that needs this computer sets isThisDevice itself.
 */
#include "VelmoraVault/Portable/PortableUnavailable.h"
#include "VelmoraVault/Portable/PortableValues.h"
#include "tests/support/portable/DeviceFixtures.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using DeviceWords::Kind;
using DeviceWords::Platform;

namespace {

constexpr Date kNow{1772514600};

using test::listingOf;

DeviceSummary device(const char* label, Platform platform, Date addedAt, Kind kind = Kind::device)
{
    return test::summaryOf(label, platform, addedAt, false, kind);
}

} // namespace

TEST(PortableValuesTest, KitAndThisComputerAlone)
{
    DeviceSummary kit = device("Recovery kit", Platform::kit, kNow.adding(-60), Kind::recovery);
    // Ten days old, so outside the window for recent devices; only the kit could make
    // recentlyAdded answer here, and it must not.
    DeviceSummary mac = device("Mac", Platform::mac, kNow.adding(-86400 * 10));
    mac.isThisDevice = true;
    const DeviceListing listing = listingOf({kit, mac});
    EXPECT_EQ(listing.deviceEntries(), std::vector<DeviceSummary>{mac});
    EXPECT_EQ(listing.kitEntry(), kit);
    EXPECT_EQ(listing.thisDevice(), mac);
    // The kit was added a minute ago but is never a recently added device.
    EXPECT_EQ(listing.recentlyAdded(kNow), std::nullopt);
    EXPECT_EQ(DeviceListing{}.kitEntry(), std::nullopt);
    EXPECT_EQ(DeviceListing{}.thisDevice(), std::nullopt);
}

TEST(PortableValuesTest, RecentlyAddedWindowAndTies)
{
    // 259200 seconds is exactly three days and already too old, while 259199 still counts: the
    // limit itself is excluded.
    const DeviceSummary old = device("iPhone", Platform::iphone, kNow.adding(-259200));
    const DeviceSummary edge = device("iPad", Platform::ipad, kNow.adding(-259199));
    EXPECT_EQ(listingOf({old}).recentlyAdded(kNow), std::nullopt);
    EXPECT_EQ(listingOf({old, edge}).recentlyAdded(kNow), edge);

    const DeviceSummary first = device("Mac", Platform::mac, kNow.adding(-100));
    const DeviceSummary second = device("Mac 2", Platform::mac, kNow.adding(-100));
    const DeviceSummary earlier = device("Apple Watch", Platform::watch, kNow.adding(-5000));
    // With equal dates the entry nearer the front of the list wins, so swapping first and second
    // swaps the answer.
    EXPECT_EQ(listingOf({earlier, first, second}).recentlyAdded(kNow), first);
    EXPECT_EQ(listingOf({second, first, earlier}).recentlyAdded(kNow), second);
}

TEST(PortableValuesTest, SpokenNames)
{
    DeviceSummary other = device("iPhone 2", Platform::iphone, kNow);
    EXPECT_EQ(other.spokenName(), "your iPhone 2");
    other.localName = "Work phone";
    EXPECT_EQ(other.spokenName(), "your Work phone");
    // A local name replaces the label only for other devices; this computer stays "this Mac"
    // although it is called Desk.
    DeviceSummary mac = device("Mac", Platform::mac, kNow);
    mac.localName = "Desk";
    mac.isThisDevice = true;
    EXPECT_EQ(mac.spokenName(), "this Mac");
}

TEST(PortableValuesTest, RefusalDescribesItselfAsItsSentence)
{
    const PortableUnavailable refused = PortableUnavailable::refused("That device is not on your list.");
    EXPECT_STREQ(refused.what(), "That device is not on your list.");
    EXPECT_EQ(PortableUnavailable::sentence(PortableUnavailable::notInThisBuild()),
              "This build of Velmora cannot manage devices yet. Nothing was changed.");
}

} } // namespace
