/*
 * Checks how a store joins another device's changes with its own. A remote record is weighed by
 * version first and by whole seconds second, a readable copy about to be lost goes to the trash,
 * and restoring or resealing raises versions. The tests build a MergeWorld, whose store seals for
 * two devices and follows a clock that the test moves, then feed it records or deletions and look
 * at what is left. Summaries and tombstones live in the index while records have files of their
 * own, so both places are checked.
 */
#include "VelmoraVault/Vault/ItemStore.h"

#include "VelmoraVault/Vault/ItemJson.h"
#include "VaultWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

using StoreCase = ItemStore::Failure::Case;
const Date kStart{1740830400}; // 2025-03-01T12:00:00Z
constexpr double kDay = 86400;

VaultItem note(std::string title, std::vector<Field> extra = {})
{
    return test::noteItem(std::move(title), kStart, std::move(extra));
}

Field attachmentField(const AttachmentRef& ref)
{
    return Field{Uuid::random(), "scan", "Scan", FieldValue::attachment(ref), Provenance{Provenance::SelfEntered{}},
                 false};
}

// A record as another device would have sealed and relayed it.
ItemStore::Record relayed(const VaultItem& item, std::int64_t version, Date at, const std::vector<Bytes>& recipients)
{
    // The instant goes into the record and the sealing, not into the item's JSON, which keeps its
    // own updatedAt. The recipients decide whether this computer can open the result.
    ItemStore::Record record;
    record.id = item.id;
    record.version = version;
    record.updatedAt = at;
    record.sealed = MultiRecipient::seal(ItemStore::makeEncoder().encode(itemJson(item)), recipients, at);
    return record;
}

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> out;
    // With an error code, a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) out.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

using test::storeFailureOf;

// This computer's store, and another device of the person.
class MergeWorld {
public:
    // This runs after the members below are built, so the folder, keys and clock are ready. Both
    // devices are recipients, so what is saved here can be opened on the other one too.
    MergeWorld() { store = me.store(world.home.root() / "vault", {me.wrappingDER, other.wrappingDER}, clock); }

    std::string trashName(const char* kind, const Uuid& id, std::int64_t version, Date at) const
    {
        // The version is that of the record put away, but the time is when it was trashed. Version
        // 1 trashed 30 seconds after kStart ends in "-v1-1740830430.sealed".
        return std::string(kind) + "-" + id.lowerText() + "-v" + std::to_string(version) + "-"
               + std::to_string(static_cast<std::int64_t>(at.secondsSince1970)) + ".sealed";
    }

    test::VaultWorld world;
    FixedClock clock{kStart};
    test::TestDevice me;
    test::TestDevice other;
    // Declared last, so it is released before the clock and keys it was built with.
    std::shared_ptr<ItemStore> store;
};

TEST(ItemMergeTest, NewerRecordRule)
{
    MergeWorld w;
    const VaultItem item = note("Passport copy");
    w.store->save(item);
    w.store->save(item);
    w.store->save(item); // version 3 at kStart
    const std::vector<Bytes> both{w.me.wrappingDER, w.other.wrappingDER};

    struct Case {
        const char* name;
        std::int64_t version;
        double after;
        bool written;
    };
    // Instants are whole seconds on disk: a remote at the same version wins
    // only when a second or more later.
    const Case cases[] = {
        {"same version, same time", 3, 0, false},
        {"same version, half a second later", 3, 0.5, false},
        {"lower version, later", 2, 60, false},
        {"same version, a second later", 3, 1, true},
        {"higher version, earlier", 5, -60, true},
    };
    // The rows share one store, so their order matters. The first three are refused and leave
    // version 3 at kStart; the fourth puts version 3 a second later in its place; the fifth wins
    // by version 5 although its time is 61 seconds before that.
    for (const Case& c : cases) {
        EXPECT_EQ(w.store->applyRemoteItem(relayed(item, c.version, kStart.adding(c.after), both)), c.written)
            << c.name;
    }
    EXPECT_EQ(w.store->itemRecord(item.id).version, 5);

    // An undecodable local file counts as none.
    const VaultItem broken = note("Broken");
    w.store->ensureFolders();
    std::ofstream(w.store->itemFile(broken.id)) << "{not json";
    EXPECT_TRUE(w.store->applyRemoteItem(relayed(broken, 1, kStart, both)));
    EXPECT_EQ(w.store->item(broken.id).title, "Broken");
    // The replacements above trashed nothing either, since this computer could open each new
    // record. The trash folder is not even made until something goes into it.
    EXPECT_FALSE(fs::exists(w.store->trashFolder()));
}

TEST(ItemMergeTest, LosingAccessTrashesTheReadableCopy)
{
    MergeWorld w;
    const VaultItem item = note("Mine");
    w.store->save(item);
    w.clock.advance(30);

    // A newer record sealed for the other device only: the readable version
    // goes to the trash, the summary stays as it was.
    VaultItem changed = item;
    changed.title = "Changed elsewhere";
    // Version 2 beats the local 1, so it is stored even though this computer cannot open it.
    // Refusing it would leave the two devices with different records.
    EXPECT_TRUE(w.store->applyRemoteItem(relayed(changed, 2, w.clock.now(), {w.other.wrappingDER})));
    // The name carries version 1, the copy that was replaced, with the clock's present time.
    EXPECT_EQ(names(w.store->trashFolder()), std::vector<std::string>{w.trashName("item", item.id, 1, w.clock.now())});
    EXPECT_EQ(w.store->itemRecord(item.id).version, 2);
    ASSERT_EQ(w.store->summaries().size(), 1u);
    // The title is inside the sealed part, so the new one cannot be read here and the old summary
    // is what remains to show.
    EXPECT_EQ(w.store->summaries()[0].title, "Mine");

    // The reverse: a readable copy over an unreadable one trashes nothing
    // and replaces the summary.
    changed.title = "Readable again";
    EXPECT_TRUE(w.store->applyRemoteItem(relayed(changed, 3, w.clock.now(), {w.me.wrappingDER})));
    EXPECT_EQ(names(w.store->trashFolder()).size(), 1u);
    EXPECT_EQ(w.store->summaries()[0].title, "Readable again");

    // Attachments follow the same rule, under the kind "attachment".
    const AttachmentRef ref = w.store->addAttachment(bytesOf("scan"), "scan.png", "image/png");
    // Starting from the stored record keeps its id and time; the higher version alone makes it
    // win.
    ItemStore::Record remote = *w.store->attachmentRecord(ref.id);
    remote.version = 2;
    remote.sealed = MultiRecipient::seal(bytesOf("other scan"), {w.other.wrappingDER}, w.clock.now());
    EXPECT_TRUE(w.store->applyRemoteAttachment(remote));
    // The same record delivered again has an equal version and time, so it is refused.
    EXPECT_FALSE(w.store->applyRemoteAttachment(remote));
    EXPECT_TRUE(fs::exists(w.store->trashFolder() / w.trashName("attachment", ref.id, 1, w.clock.now())));
}

TEST(ItemMergeTest, ALocalDeletionStandsAgainstOlderCopies)
{
    MergeWorld w;
    const VaultItem item = note("Deleted here");
    w.store->save(item);
    w.store->deleteItem(item.id); // tombstone version 2
    const std::vector<Bytes> both{w.me.wrappingDER, w.other.wrappingDER};

    // Copies at or below the deletion neither revive the item nor drop the
    // tombstone that the sync still has to carry to the relay.
    for (const std::int64_t version : {1, 2}) {
        // At version 2 the copy equals the tombstone's version and is 100 seconds later, yet it is
        // refused. Between two records that later time would win; against a deletion only a higher
        // version does.
        EXPECT_FALSE(w.store->applyRemoteItem(relayed(item, version, kStart.adding(100), both))) << version;
        EXPECT_FALSE(fs::exists(w.store->itemFile(item.id)));
        ASSERT_EQ(w.store->tombstones().size(), 1u);
        EXPECT_EQ(w.store->tombstones()[0].version, 2);
    }
    // With the item's file gone, the version comes from the tombstone, so a later change can be
    // counted up from 2 and not from nothing.
    EXPECT_EQ(w.store->localItemVersion(item.id), 2);

    // An edit made elsewhere after the deletion brings it back.
    EXPECT_TRUE(w.store->applyRemoteItem(relayed(item, 3, kStart.adding(100), both)));
    EXPECT_TRUE(w.store->tombstones().empty());
    EXPECT_EQ(w.store->summaries().size(), 1u);
}

TEST(ItemMergeTest, RemoteDeletions)
{
    MergeWorld w;
    const VaultItem item = note("To go");
    for (int i = 0; i < 5; ++i) w.store->save(item); // version 5

    // A deletion must be above the local version. At 5 against 5 the item stays and no tombstone
    // is recorded.
    w.store->applyRemoteDeletion(ItemStore::Tombstone{item.id, 5, kStart});
    EXPECT_EQ(w.store->itemRecord(item.id).version, 5);
    EXPECT_TRUE(w.store->tombstones().empty());

    w.clock.advance(7);
    // The deletion's own time is 3 seconds after kStart while the clock here is at 7. The
    // tombstone is kept exactly as sent, but the trash file is named by the local clock.
    const ItemStore::Tombstone tombstone{item.id, 6, kStart.adding(3)};
    w.store->applyRemoteDeletion(tombstone);
    EXPECT_FALSE(fs::exists(w.store->itemFile(item.id)));
    EXPECT_TRUE(w.store->summaries().empty());
    EXPECT_EQ(w.store->tombstones(), std::vector<ItemStore::Tombstone>{tombstone});
    EXPECT_EQ(names(w.store->trashFolder()), std::vector<std::string>{w.trashName("item", item.id, 5, w.clock.now())});

    // An older or equal deletion does not replace the one held.
    for (const std::int64_t version : {4, 6}) {
        // Version 6 with a later time does not replace the one held either, so time does not break
        // a tie between deletions.
        w.store->applyRemoteDeletion(ItemStore::Tombstone{item.id, version, kStart.adding(50)});
        EXPECT_EQ(w.store->tombstones(), std::vector<ItemStore::Tombstone>{tombstone}) << version;
    }

    // An id never seen here still records the deletion.
    const ItemStore::Tombstone unknown{Uuid::random(), 2, kStart};
    w.store->applyRemoteDeletion(unknown);
    EXPECT_EQ(w.store->tombstones().back(), unknown);

    // An attachment's deletion trashes and removes its record; the index
    // does not hear of it.
    const AttachmentRef ref = w.store->addAttachment(bytesOf("scan"), "scan.png", "image/png");
    // A new attachment is at version 1, so a deletion at 1 is refused and one at 2 is carried out.
    EXPECT_FALSE(w.store->applyRemoteAttachmentDeletion(ItemStore::Tombstone{ref.id, 1, kStart}));
    EXPECT_TRUE(w.store->applyRemoteAttachmentDeletion(ItemStore::Tombstone{ref.id, 2, kStart}));
    EXPECT_FALSE(w.store->attachmentRecord(ref.id));
    EXPECT_TRUE(fs::exists(w.store->trashFolder() / w.trashName("attachment", ref.id, 1, w.clock.now())));
    // The two are the deleted item and the unknown id; a third would mean that the attachment's
    // deletion had reached the index.
    EXPECT_EQ(w.store->tombstones().size(), 2u);
}

TEST(ItemMergeTest, RestoreRisesAboveTheDeletion)
{
    MergeWorld w;
    const VaultItem item = note("Come back");
    for (int i = 0; i < 4; ++i) w.store->save(item); // version 4
    w.clock.advance(60);
    // Version 5 beats the local 4, so the readable version 4 moves to the trash, which is where
    // restore finds it.
    w.store->applyRemoteDeletion(ItemStore::Tombstone{item.id, 5, w.clock.now()});

    w.clock.advance(60);
    w.store->restore(item.id);
    // The restored record goes one above the deletion, 5 + 1 = 6. Counting from the trashed copy
    // would give 4 + 1 = 5, which ties with the deletion, and a tie does not bring an item back.
    EXPECT_EQ(w.store->itemRecord(item.id).version, 6);
    EXPECT_TRUE(w.store->tombstones().empty());
    EXPECT_EQ(w.store->item(item.id).title, "Come back");
    EXPECT_EQ(w.store->trashedVersions().size(), 1u) << "the trash file stays";

    // A deletion made here trashes nothing, so there is nothing to restore.
    const VaultItem gone = note("Gone");
    w.store->save(gone);
    w.store->deleteItem(gone.id);
    EXPECT_EQ(storeFailureOf([&] { w.store->restore(gone.id); }), StoreCase::notFound);
}

TEST(ItemMergeTest, RestoreTakesTheLatestTrashedVersionAboveItsOwnVersion)
{
    MergeWorld w;
    const VaultItem item = note("Old title");
    w.store->save(item);
    // A trashed copy at version 9, later than an earlier one at version 1.
    VaultItem renamed = item;
    renamed.title = "Newest trashed";
    const ItemStore::Record high = relayed(renamed, 9, kStart, {w.me.wrappingDER});
    // moveToTrash stores a copy and leaves the item's file in place, so the live item is still at
    // version 1 when restore runs.
    w.store->moveToTrash(w.store->itemRecord(item.id), "item", kStart);
    w.store->moveToTrash(high, "item", kStart.adding(5));

    w.store->restore(item.id);
    // The trashed copy's version counts too: 9 + 1 = 10, where the live file alone would give 2.
    EXPECT_EQ(w.store->itemRecord(item.id).version, 10);
    EXPECT_EQ(w.store->item(item.id).title, "Newest trashed");
}

TEST(ItemMergeTest, PurgeKeepsThirtyDays)
{
    MergeWorld w;
    const VaultItem item = note("Trashed");
    w.store->save(item);
    w.store->moveToTrash(w.store->itemRecord(item.id), "item", kStart);
    fs::create_directories(w.store->trashFolder());
    std::ofstream(w.store->trashFolder() / "notes-without-a-time.sealed") << "x";

    // Exactly thirty days, 2592000 seconds, is still kept; one second more and the file goes.
    w.store->purgeTrash(kStart.adding(30 * kDay));
    EXPECT_EQ(names(w.store->trashFolder()).size(), 2u);
    w.store->purgeTrash(kStart.adding(30 * kDay + 1));
    EXPECT_EQ(names(w.store->trashFolder()), std::vector<std::string>{"notes-without-a-time.sealed"});
    // The age is taken from the file's name. A name without a time gives no age, so that file
    // stays even after ten years.
    w.store->purgeTrash(kStart.adding(3650 * kDay));
    EXPECT_EQ(names(w.store->trashFolder()).size(), 1u);
}

TEST(ItemMergeTest, ListingsAdoptionAndReferences)
{
    MergeWorld w;
    const AttachmentRef ref = w.store->addAttachment(bytesOf("scan"), "scan.png", "image/png");
    const VaultItem withScan = note("With scan", {attachmentField(ref)});
    const VaultItem plain = note("Plain");
    w.store->save(withScan);
    w.store->save(plain);
    // A file the index does not list is not an item record to push.
    const VaultItem stray = note("Stray");
    fs::copy_file(w.store->itemFile(plain.id), w.store->itemFile(stray.id));

    const auto items = w.store->itemRecords();
    ASSERT_EQ(items.size(), 2u);
    // Both items were saved in the same second, and they come back in the order they were saved.
    EXPECT_EQ(items[0].id, withScan.id);
    EXPECT_EQ(items[1].id, plain.id);
    ASSERT_EQ(w.store->attachmentRecords().size(), 1u);
    // The ids are gathered from the attachment fields of the items, here the one in withScan.
    EXPECT_EQ(w.store->referencedAttachmentIDs(), std::set<Uuid>{ref.id});

    // An attachment record that arrived in "items" moves to "attachments".
    const Uuid arrived = Uuid::random();
    ItemStore::Record record = *w.store->attachmentRecord(ref.id);
    // The record's id has to change along with the file name, since the adopted record is looked
    // up by it and compared below.
    record.id = arrived;
    fs::remove(w.store->itemFile(stray.id));
    {
        std::ofstream out(w.store->itemFile(arrived), std::ios::binary);
        const Bytes bytes = ItemStore::encodeRecord(record);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The random id has no file in "items"; it is passed over without an error and left out of the
    // count.
    EXPECT_EQ(w.store->adoptAttachments({arrived, Uuid::random()}), 1);
    EXPECT_FALSE(fs::exists(w.store->itemFile(arrived)));
    // Equality with the whole record shows that the move neither seals it again nor raises its
    // version.
    EXPECT_EQ(w.store->attachmentRecord(arrived), record);
}

TEST(ItemMergeTest, ResealForNewRecipients)
{
    MergeWorld w;
    const AttachmentRef ref = w.store->addAttachment(bytesOf("scan"), "scan.png", "image/png");
    const VaultItem first = note("First", {attachmentField(ref)});
    const VaultItem second = note("Second");
    w.store->save(first);
    w.store->save(second);
    const std::int64_t indexVersion = ItemStore::decodeRecord(test::fileBytes(w.store->indexFile())).version;

    // An empty list is refused, as records sealed for nobody could not be opened again.
    EXPECT_EQ(storeFailureOf([&] { w.store->reseal({}); }), StoreCase::noRecipients);

    test::TestDevice third;
    w.clock.advance(5);
    // The count is two items and one attachment. The index is sealed again as well but is not part
    // of it.
    EXPECT_EQ(w.store->reseal({w.me.wrappingDER, third.wrappingDER}), 3);
    for (const Uuid& id : {first.id, second.id}) {
        const auto record = w.store->itemRecord(id);
        // Resealing counts as a change: version 1 becomes 2 with the present time, so the new
        // sealing wins over the old one in a merge.
        EXPECT_EQ(record.version, 2);
        EXPECT_EQ(record.updatedAt, w.clock.now());
        EXPECT_TRUE(record.sealed.hasRecipient(third.wrappingDER));
        // The list replaces the earlier recipients and is not added to them, so the device left
        // out has no envelope in the new record.
        EXPECT_FALSE(record.sealed.hasRecipient(w.other.wrappingDER));
    }
    EXPECT_EQ(w.store->attachmentRecord(ref.id)->version, 2);
    EXPECT_EQ(w.store->attachmentData(ref.id), bytesOf("scan"));
    const auto index = ItemStore::decodeRecord(test::fileBytes(w.store->indexFile()));
    // The index goes up by one for the whole run, not once for each record.
    EXPECT_EQ(index.version, indexVersion + 1);
    EXPECT_TRUE(index.sealed.hasRecipient(third.wrappingDER));
    EXPECT_EQ(w.store->summaries().size(), 2u);
}

} // namespace

} } // namespace
