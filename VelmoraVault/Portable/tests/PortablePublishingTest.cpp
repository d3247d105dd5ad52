/*
 * Exercises publishing new versions of the device list: how they are dated, how an entry is
 * removed, how the mark is ended, and what follows when the directory refuses or holds a version.
 * The tests start from a MarkWorld whose mark is version 1, and an added entry takes one more
 * version. They then compare what the directory holds with what this Mac keeps in its key and
 * record. The recurring rule is that this Mac gives up its key after an applied removal or ending,
 * and keeps it while the change is refused or held.
 */
#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Vault/VaultCrypto.h"
#include "tests/support/directory/FakeMarks.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::MarkWorld;
using test::refusalOf;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeMarks;

namespace {

constexpr double kHour = 3600;
// 2026-12-12T12:00:00Z
constexpr Date kNoon{1'797'076'800};

// Goes through a real listing, so each call also reads the directory. An absent id throws instead
// of returning an empty summary that a removal could be tried with.
DeviceSummary listed(MarkWorld& w, const Uuid& id)
{
    for (const DeviceSummary& summary : w.identity.listing().devices)
        if (summary.id == id) return summary;
    throw Error("not listed");
}

// This Mac, a member and a recovery kit.
struct ThreeEntries {
    // The order of these members matters: the world must exist before the mark is made, and the
    // mark before entries are added. It leaves the head at version 3 with three entries, so the
    // next applied change is version 4.
    MarkWorld w;
    IdentityRecord record = w.make();
    MarkWorld::Other member = w.add(RosterEntry::Kind::member, "Desk");
    MarkWorld::Other kit = w.add(RosterEntry::Kind::recovery, "Recovery kit", JoinPath::kitMade);
};

// Chain reads use GET on the same path, so only POST requests count as attempts to publish.
std::size_t rosterPosts(MarkWorld& w)
{
    std::size_t posts = 0;
    for (const FakeDirectory::Request& request : w.fake.requestsTo("/api/marks/" + w.locator() + "/roster"))
        posts += request.method == "POST" ? 1 : 0;
    return posts;
}

bool wrappingKeyStored(MarkWorld& w) { return w.world.store->find(VaultCrypto::wrappingTag()).key.has_value(); }

} // namespace

TEST(PortablePublishing, ANewVersionIsNeverDatedBeforeItsPredecessor)
{
    // Version 1 is signed at 0.3 seconds past noon and the clock then goes back to two seconds
    // before noon. The next version can't use the clock, so it takes the following whole second,
    // kNoon + 1.
    MarkWorld w(kNoon.adding(0.3));
    w.make();
    w.clock.set(kNoon.adding(-2));
    LivePortableIdentity::Published published = w.identity.publishUnchanged("Cancel this change", {});
    ASSERT_TRUE(published.result.asApplied());
    EXPECT_EQ(published.version.signedAt, kNoon.adding(1));

    // With the clock ahead of the last version again, its time is used as it is, fraction
    // included.
    w.clock.set(kNoon.adding(5.7));
    published = w.identity.publishUnchanged("Cancel this change", {});
    EXPECT_EQ(published.version.signedAt, kNoon.adding(5.7));
    // The applied head is pinned.
    EXPECT_EQ(IdentityRecord::load()->pin, RosterPin::of(published.version));
    // The first version plus the two unchanged ones.
    EXPECT_EQ(IdentityRecord::load()->chain.size(), 3u);
}

TEST(PortablePublishing, ARefusingBuilderShowsNoPromptAndSendsNothing)
{
    MarkWorld w;
    w.make();
    w.add(RosterEntry::Kind::device, "iPad");
    // Making the mark and adding the iPad already prompt and post, so both counts are taken after
    // the setup and compared with the counts after the refusal.
    const std::size_t prompts = w.world.gate->requests().size();
    const std::size_t posts = rosterPosts(w);
    EXPECT_EQ(refusalOf([&] {
                  // The builder runs after the list is read and before the prompt. Its exception
                  // therefore stops the change before anything is signed, and its wording reaches
                  // the caller unchanged.
                  w.identity.publishVersion("Remove iPad from your devices", {},
                                            [](const IdentityRecord&, const RosterState&)
                                                -> LivePortableIdentity::NextVersion {
                                                throw PortableUnavailable::refused("Not this one.");
                                            });
              }),
              "Not this one.");
    EXPECT_EQ(w.world.gate->requests().size(), prompts);
    EXPECT_EQ(rosterPosts(w), posts);
    // The list read before building stays accepted.
    EXPECT_EQ(IdentityRecord::load()->pin.version, 2);
}

TEST(PortablePublishing, RemovingTheKitLeavesTheOthersAndRemovingThisMacForgetsIt)
{
    {
        SCOPED_TRACE("the kit");
        ThreeEntries t;
        DeviceSummary kit = listed(t.w, t.kit.id);
        // The prompt names the entry by the local name in the summary passed in, not by the label
        // "Recovery kit" on the list.
        kit.localName = "Drawer kit";
        // Removed carries the number of entries left: three minus the kit is 2.
        EXPECT_EQ(t.w.identity.remove(kit), RemoveOutcome{RemoveOutcome::Removed{2}});
        EXPECT_EQ(t.w.world.gate->requests().back().prompt, "Remove Drawer kit from your devices");
        EXPECT_EQ(t.w.head().entries.size(), 2u);
        EXPECT_EQ(IdentityRecord::load()->pin.version, 4);
        EXPECT_TRUE(IdentityKey::exists());
    }
    {
        SCOPED_TRACE("this Mac");
        ThreeEntries t;
        // When this Mac removes itself the outcome says 0, although the directory still lists the
        // member and the kit. This is allowed because the kit can still change the list.
        EXPECT_EQ(t.w.identity.removeThisDevice(), RemoveOutcome{RemoveOutcome::Removed{0}});
        EXPECT_EQ(t.w.world.gate->requests().back().prompt, "Remove this Mac from your devices");
        EXPECT_EQ(t.w.head().entries.size(), 2u);
        EXPECT_FALSE(IdentityKey::exists());
        EXPECT_FALSE(t.w.identity.hasDeviceList());
        EXPECT_FALSE(wrappingKeyStored(t.w));
    }
}

TEST(PortablePublishing, RemovingTheLastDeviceThatCanChangeTheListIsRefused)
{
    MarkWorld w;
    const IdentityRecord record = w.make();
    // A member is on the list but can't change it, so this Mac stays the last entry that can.
    const MarkWorld::Other member = w.add(RosterEntry::Kind::member, "Desk");
    EXPECT_EQ(refusalOf([&] { w.identity.removeThisDevice(); }),
              "This is the only device that can change your devices. Add a device or make a recovery kit first.");
    DeviceSummary mac = listed(w, record.entryID);
    // Removing this Mac through its summary meets the same rule as removeThisDevice, but with a
    // longer sentence that says the mark would end.
    EXPECT_EQ(refusalOf([&] { w.identity.remove(mac); }),
              "This is the only device that can change your devices. Removing it ends your mark on every device. "
              "Add a device or make a recovery kit first.");
    // An id not on the list gives the next version with the same entries.
    DeviceSummary gone = listed(w, member.id);
    gone.id = Uuid::random();
    EXPECT_EQ(w.identity.remove(gone), RemoveOutcome{RemoveOutcome::Removed{2}});
    EXPECT_EQ(w.head().version, 3);
}

TEST(PortablePublishing, AHeldRemovalWaitsTwoDaysWithoutATimeAndChangesNothingHere)
{
    ThreeEntries t;
    // No effective time is given here, so this Mac has to work one out itself.
    FakeMarks::holdNextPublish(t.w.fake, "seniority");
    // Moves the clock off the world's start, so that the two days are seen to run from the request
    // and not from when the mark was made.
    t.w.clock.advance(kHour);
    const Date asked = t.w.clock.now();
    EXPECT_EQ(t.w.identity.removeThisDevice(), RemoveOutcome{RemoveOutcome::Held{asked.adding(48 * kHour)}});
    EXPECT_TRUE(IdentityKey::exists());
    EXPECT_TRUE(t.w.identity.hasDeviceList());
    // A held version is not the head yet, so the pin stays at 3 and doesn't move to 4.
    EXPECT_EQ(IdentityRecord::load()->pin.version, 3);
}

TEST(PortablePublishing, TheDirectorysRefusalsAreWordedForThePerson)
{
    for (const test::RefusedPublish& c : test::refusedPublishes()) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case, so that no scripted reply or changed list carries over to
        // the next one.
        ThreeEntries t;
        t.w.fake.script("POST", "/api/marks/" + t.record.locator + "/roster", c.reply);
        EXPECT_EQ(refusalOf([&] { t.w.identity.removeThisDevice(); }), c.sentence);
        EXPECT_TRUE(IdentityKey::exists());
    }
}

TEST(PortablePublishing, AChangeFromTheDirectorysFutureIsWordedAsThisDevicesClock)
{
    ThreeEntries t;
    // The directory's clock is a day behind this Mac's, so the change is
    // signed in what it takes for the future.
    FixedClock directoryClock(t.w.clock.now().adding(-86400));
    // Installs the directory's handlers again on the slower clock. The marks already registered
    // stay, as the listing below still finds the kit.
    FakeMarks::install(t.w.fake, directoryClock);
    const DeviceSummary kit = listed(t.w, t.kit.id);
    EXPECT_EQ(refusalOf([&] { t.w.identity.remove(kit); }),
              "This device's clock is off. Check the date and time in Settings, then try again.");
    EXPECT_EQ(t.w.head().entries.size(), 3u) << "nothing was changed";
}

TEST(PortablePublishing, EndingTheMarkListsThisMacAloneThenForgetsIt)
{
    MarkWorld w;
    const IdentityRecord record = w.make();
    // With no other entry there is nobody to take off the list, so ending is refused and the head
    // stays at version 1.
    EXPECT_EQ(refusalOf([&] { w.identity.endMark(); }), "Your mark could not be ended from here.");
    EXPECT_EQ(w.head().version, 1);

    w.add(RosterEntry::Kind::recovery, "Recovery kit", JoinPath::kitMade);
    w.identity.endMark();
    EXPECT_EQ(w.world.gate->requests().back().prompt, "End your mark");
    // Uses the locator from the record taken at the start, because ending the mark has made this
    // Mac forget its own.
    const Roster head = w.client.chainRead(record.locator).state.head;
    ASSERT_EQ(head.entries.size(), 1u);
    EXPECT_EQ(head.entries[0].id, record.entryID);
    EXPECT_FALSE(IdentityKey::exists());
    EXPECT_FALSE(w.identity.hasDeviceList());
}

TEST(PortablePublishing, AHeldEndSaysWhenTheOthersLeaveAndKeepsEveryKey)
{
    ThreeEntries t;
    // The world starts at 10:00, so 23 hours later is 9:00 the next day, which the sentence words
    // as "tomorrow".
    FakeMarks::holdNextPublish(t.w.fake, "seniority", test::kMarkWorldStart.adding(23 * kHour)); // 09:00 tomorrow
    EXPECT_EQ(refusalOf([&] { t.w.identity.endMark(); }),
              "Your other devices leave your list tomorrow at 9:00 AM UTC. Your mark ends when they have.");
    EXPECT_TRUE(IdentityKey::exists());
    EXPECT_TRUE(t.w.identity.hasDeviceList());
    // The wrapping key must last as long as the identity key: until the held version takes effect
    // this Mac is still on the list.
    EXPECT_TRUE(wrappingKeyStored(t.w));
}

TEST(PortablePublishing, AMarkThatNoLongerListsThisMacIsNotEndedFromHere)
{
    MarkWorld w;
    w.make();
    // Leaves the head at version 3 with one entry that isn't this Mac's. The same numbers after
    // the refusal show that nothing was published.
    w.droppedByAnotherMac();
    EXPECT_EQ(refusalOf([&] { w.identity.endMark(); }), "Your mark could not be ended from here.");
    EXPECT_EQ(w.head().version, 3);
    EXPECT_EQ(w.head().entries.size(), 1u);
}

TEST(PortablePublishing, PinningTheNewHeadKeepsWhatWasSavedMeanwhile)
{
    ThreeEntries t;
    // Another operation names the member while the version is on its way.
    DirectoryClient hooked = t.w.client;
    const Uuid member = t.member.id;
    // The hook saves a change to the record in the middle of the removal. If the pin were then
    // written from a copy loaded before the post, the name "Kitchen" would be lost.
    hooked.onPost = [member](const std::string& path, const Bytes&) {
        if (path.ends_with("/roster")) {
            IdentityRecord record = *IdentityRecord::load();
            record.localNames[member] = "Kitchen";
            IdentityRecord::save(record);
        }
    };
    LivePortableIdentity identity(hooked, t.w.clock, "UTC");
    EXPECT_EQ(identity.remove(listed(t.w, t.kit.id)), RemoveOutcome{RemoveOutcome::Removed{2}});
    const IdentityRecord record = *IdentityRecord::load();
    EXPECT_EQ(record.localNames.at(member), "Kitchen");
    EXPECT_EQ(record.pin.version, 4);
    EXPECT_EQ(record.chain.size(), 4u);

    // A record erased meanwhile is not brought back.
    hooked.onPost = [](const std::string& path, const Bytes&) {
        if (path.ends_with("/roster")) IdentityRecord::erase();
    };
    LivePortableIdentity forgetting(hooked, t.w.clock, "UTC");
    // The kit went in the first removal, so taking off the member leaves 1 entry, this Mac.
    EXPECT_EQ(forgetting.remove(listed(t.w, member)), RemoveOutcome{RemoveOutcome::Removed{1}});
    EXPECT_EQ(IdentityRecord::load(), std::nullopt);
}

} } // namespace
