#include "VelmoraVault/Vault/SyncClient.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Vault/ItemJson.h"
#include "VaultWorld.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeKeysAndRotations.h"
#include "tests/support/directory/FakeRelay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;
using Reply = FakeDirectory::Reply;
using Report = SyncClient::Report;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const Date kStart{1767225600}; // 2026-01-01T00:00:00Z

VaultItem note(std::string title, std::vector<Field> extra = {})
{
    return test::noteItem(std::move(title), kStart, std::move(extra));
}

Report report(std::int64_t pulled, std::int64_t pushed, std::int64_t deletedLocally, std::int64_t unreadable,
              std::int64_t tooLarge, std::int64_t refused, std::int64_t attachments)
{
    return Report{pulled, pushed, deletedLocally, unreadable, tooLarge, refused, attachments};
}

// One device of the mark: its signing key on the list, its wrapping key, its
// store and its relay client.
struct Peer {
    Peer(const fs::path& root, const test::TestKey& signingKey, Uuid entry, const std::vector<Bytes>& recipients,
         const test::TestDevice& device, const std::string& base, const std::string& locator, const Clock& clock)
        : signing(signingKey), entryID(entry), store(device.store(root, recipients, clock)),
          client(*Url::parse(base), locator, signingKey.publicKeyDER(),
                 [key = signingKey](const Bytes& m) { return key.signDER(m); }, VelmoraHTTP::session(), clock)
    {
        DeviceKey key{entryID, signing.publicKeyDER(), store->myWrappingKey(), clock.now()};
        client.publishDeviceKey(SignedDeviceKey{key, signing.signDER(key.canonicalBytes())});
    }

    test::TestKey signing;
    Uuid entryID;
    std::shared_ptr<ItemStore> store;
    SyncClient client;
};

// The mark's list (a Mac and a phone), the fake relay, and both devices.
class RelayWorld {
public:
    RelayWorld()
    {
        velmora::testing::installKeysAndRotations(fake);
        velmora::testing::installRelay(fake);
        phoneID = chain.add(RosterEntry::Kind::device, "Phone", chain.firstDevice());
        const std::vector<Bytes> both{macDevice.wrappingDER, phoneDevice.wrappingDER};
        mac = std::make_unique<Peer>(world.home.root() / "mac", chain.firstDevice(), chain.idAt(0), both, macDevice,
                                     fake.baseText(), chain.locator(), clock);
        phone = std::make_unique<Peer>(world.home.root() / "phone", chain.keyOf(phoneID), phoneID, both, phoneDevice,
                                       fake.baseText(), chain.locator(), clock);
    }

    RelayCheck check() const { return RelayCheck{chain.chain()}; }
    std::string blobPath(const Uuid& id) const { return "/api/marks/" + chain.locator() + "/blobs/" + id.lowerText(); }
    std::size_t fetches(const Uuid& id) const
    {
        std::size_t count = 0;
        for (const auto& request : fake.requestsTo(blobPath(id))) count += request.method == "GET";
        return count;
    }

    test::VaultWorld world;
    FixedClock clock{kStart};
    FakeDirectory fake;
    test::ChainBuilder chain;
    Uuid phoneID;
    test::TestDevice macDevice;
    test::TestDevice phoneDevice;
    std::unique_ptr<Peer> mac;
    std::unique_ptr<Peer> phone;
};

TEST(RelaySyncTest, TwoDevicesSyncThroughTheRelay)
{
    RelayWorld w;
    const AttachmentRef scan = w.mac->store->addAttachment(bytesOf("front scan"), "front.jpg", "image/jpeg");
    const VaultItem card = note("Card", {Field{Uuid::random(), "front", "Front", FieldValue::attachment(scan),
                                               Provenance{Provenance::SelfEntered{}}, false}});
    const VaultItem memo = note("Memo");
    w.mac->store->save(card);
    w.mac->store->save(memo);

    EXPECT_EQ(w.mac->client.sync(*w.mac->store), report(0, 2, 0, 0, 0, 0, 1));

    // The phone pulls both items and the attachment, which arrives as an
    // item (nothing referred to it yet) and is filed by the catch-up.
    w.clock.advance(60);
    EXPECT_EQ(w.phone->client.sync(*w.phone->store, w.check(), true), report(2, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(w.phone->store->item(card.id).title, "Card");
    EXPECT_EQ(w.phone->store->item(memo.id).title, "Memo");
    EXPECT_EQ(w.phone->store->attachmentData(scan.id), bytesOf("front scan"));
    EXPECT_FALSE(fs::exists(w.phone->store->itemFile(scan.id)));
    EXPECT_EQ(w.phone->store->summaries().size(), 2u);

    // Nothing is new on either side now.
    EXPECT_EQ(w.mac->client.sync(*w.mac->store, w.check(), true), Report{});
    // The relay takes a version only above the one it holds.
    try {
        w.mac->client.pushRecord(w.mac->store->itemRecord(memo.id), w.clock.now());
        ADD_FAILURE() << "the relay took a version it already holds";
    } catch (const SyncClient::Failure& failure) {
        EXPECT_EQ(failure, SyncClient::Failure::badResponse(409, "version-conflict"));
    }

    // A deletion on the Mac reaches the phone, which keeps its copy in the
    // trash; the deletion is not pushed back.
    w.mac->store->deleteItem(memo.id);
    EXPECT_EQ(w.mac->client.sync(*w.mac->store), report(0, 1, 0, 0, 0, 0, 0));
    w.clock.advance(60);
    EXPECT_EQ(w.phone->client.sync(*w.phone->store, w.check(), true), report(0, 0, 1, 0, 0, 0, 0));
    EXPECT_FALSE(fs::exists(w.phone->store->itemFile(memo.id)));
    const auto trashed = w.phone->store->trashedVersions();
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0].record.id, memo.id);
    EXPECT_EQ(trashed[0].trashedAt, w.clock.now());
    EXPECT_EQ(w.phone->store->tombstones().size(), 1u);

    // A blob signed by a key that is not a device of the list's head is
    // refused, and nothing is written.
    const test::TestKey stranger = test::TestKey::generate();
    const SyncClient intruder(*Url::parse(w.fake.baseText()), w.chain.locator(), stranger.publicKeyDER(),
                              [stranger](const Bytes& m) { return stranger.signDER(m); }, VelmoraHTTP::session(),
                              w.clock);
    const VaultItem planted = note("Planted");
    ItemStore::Record record;
    record.id = planted.id;
    record.version = 1;
    record.updatedAt = w.clock.now();
    record.sealed = MultiRecipient::seal(ItemStore::makeEncoder().encode(itemJson(planted)),
                                         {w.phone->store->myWrappingKey()}, w.clock.now());
    intruder.pushRecord(record, w.clock.now());
    EXPECT_EQ(w.phone->client.sync(*w.phone->store, w.check(), true), report(0, 0, 0, 0, 0, 1, 0));
    EXPECT_FALSE(fs::exists(w.phone->store->itemFile(planted.id)));
    // Its reads are refused too: it published no key of the mark.
    try {
        intruder.listBlobs();
        ADD_FAILURE() << "a read by a stranger was answered";
    } catch (const SyncClient::Failure& failure) {
        EXPECT_EQ(failure.status(), 401);
    }
    // Without a relay check the same blob is taken.
    EXPECT_EQ(w.phone->client.sync(*w.phone->store), report(1, 0, 0, 0, 0, 0, 0));
}

TEST(RelaySyncTest, ADeletionMadeHereIsPushedNotUndone)
{
    RelayWorld w;
    const VaultItem memo = note("Memo");
    w.mac->store->save(memo);
    EXPECT_EQ(w.mac->client.sync(*w.mac->store), report(0, 1, 0, 0, 0, 0, 0));

    // Deleted here; the relay still holds the live version 1.
    w.mac->store->deleteItem(memo.id);
    w.fake.clearLog();
    EXPECT_EQ(w.mac->client.sync(*w.mac->store), report(0, 1, 0, 0, 0, 0, 0));
    EXPECT_EQ(w.fetches(memo.id), 0u);
    EXPECT_FALSE(fs::exists(w.mac->store->itemFile(memo.id)));
    EXPECT_EQ(velmora::testing::relayBlob(w.fake, w.chain.locator(), memo.id.lowerText())["deleted"], true);

    // A copy at a version the relay never saw, above the deletion, is an edit
    // made elsewhere and is taken.
    w.clock.advance(10);
    ItemStore::Record newer;
    newer.id = memo.id;
    newer.version = 3;
    newer.updatedAt = w.clock.now();
    newer.sealed = MultiRecipient::seal(ItemStore::makeEncoder().encode(itemJson(memo)),
                                        {w.mac->store->myWrappingKey()}, w.clock.now());
    w.phone->client.pushRecord(newer, w.clock.now());
    EXPECT_EQ(w.mac->client.sync(*w.mac->store, w.check(), true), report(1, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(w.mac->store->tombstones().empty());
}

TEST(RelaySyncTest, VersionGate)
{
    RelayWorld w;
    const Uuid fresh1000 = Uuid::random(), fresh1001 = Uuid::random(), local1005 = Uuid::random(),
               local1006 = Uuid::random(), deleted1200 = Uuid::random(), deletedMissing = Uuid::random();
    // Local records at version 5 (not listed in the index, so never pushed).
    for (const Uuid& id : {local1005, local1006}) {
        ItemStore::Record record;
        record.id = id;
        record.version = 5;
        record.updatedAt = kStart;
        record.sealed.sealedAt = kStart;
        w.mac->store->ensureFolders();
        AtomicFile::write(w.mac->store->itemFile(id), ItemStore::encodeRecord(record));
    }
    const auto entry = [](const Uuid& id, std::int64_t version, bool deleted) {
        return json{{"id", id.lowerText()}, {"version", version}, {"updated_at", "2026-01-01T00:00:00.000Z"},
                    {"deleted", deleted}};
    };
    const std::string list = "/api/marks/" + w.chain.locator() + "/blobs";
    w.fake.script("GET", list,
                  Reply::json(200, {{"blobs", json::array({entry(fresh1000, 1000, false), entry(fresh1001, 1001, false),
                                                           entry(local1005, 1005, false), entry(local1006, 1006, false),
                                                           entry(deleted1200, 1200, true),
                                                           entry(deletedMissing, 3, true)})}}));
    // Fetches answer without a blob: nothing is written or counted.
    for (const Uuid& id : {fresh1000, fresh1001, local1005, local1006})
        w.fake.script("GET", w.blobPath(id), Reply::json(200, json::object()));

    w.fake.clearLog();
    EXPECT_EQ(w.mac->client.sync(*w.mac->store), report(0, 0, 0, 0, 0, 3, 0));
    EXPECT_EQ(w.fetches(fresh1000), 1u);
    EXPECT_EQ(w.fetches(fresh1001), 0u);
    EXPECT_EQ(w.fetches(local1005), 1u);
    EXPECT_EQ(w.fetches(local1006), 0u);
    // One listing and the two fetches; a deletion of an unknown id records
    // nothing.
    EXPECT_EQ(w.fake.requests().size(), 3u);
    EXPECT_TRUE(w.mac->store->tombstones().empty());
}

TEST(RelaySyncTest, RecordTextBound)
{
    RelayWorld w;
    // Two attachment records whose texts are 262,144 and 262,145 bytes.
    const auto sized = [&](std::size_t padding) {
        ItemStore::Record record;
        record.id = Uuid::random();
        record.version = 1;
        record.updatedAt = kStart;
        record.sealed.sealedAt = kStart;
        record.sealed.ciphertext = Bytes(190000, 0x5A);
        record.sealed.envelopes.push_back(MultiRecipient::Envelope{
            std::string(padding, 'r'), VaultCrypto::WrappedKey{Bytes(65, 4), Bytes(12, 0), Bytes(32, 0), Bytes(16, 0)}});
        return record;
    };
    const std::size_t base = SyncClient::recordText(sized(0)).size();
    ASSERT_LT(base, SyncClient::maxRecordBytes);
    const ItemStore::Record exact = sized(SyncClient::maxRecordBytes - base);
    const ItemStore::Record over = sized(SyncClient::maxRecordBytes - base + 1);
    ASSERT_EQ(SyncClient::recordText(exact).size(), 262144u);
    ASSERT_EQ(SyncClient::recordText(over).size(), 262145u);
    w.mac->store->ensureFolders();
    for (const auto* record : {&exact, &over})
        AtomicFile::write(w.mac->store->attachmentFile(record->id), ItemStore::encodeRecord(*record));

    EXPECT_EQ(w.mac->client.sync(*w.mac->store), report(0, 0, 0, 0, 1, 0, 1));
    const json held = velmora::testing::relayBlob(w.fake, w.chain.locator(), exact.id.lowerText());
    EXPECT_EQ(held["record"].get<std::string>().size(), 262144u);
    EXPECT_TRUE(velmora::testing::relayBlob(w.fake, w.chain.locator(), over.id.lowerText()).is_null());

    // Without attachments every relay entry is taken for an item: the
    // record comes back into "items", sealed for no one here, and the local
    // attachment records are not pushed.
    EXPECT_EQ(w.mac->client.sync(*w.mac->store, std::nullopt, false), report(1, 0, 0, 1, 0, 0, 0));
    EXPECT_TRUE(fs::exists(w.mac->store->itemFile(exact.id)));
    EXPECT_TRUE(velmora::testing::relayBlob(w.fake, w.chain.locator(), over.id.lowerText()).is_null());
}

TEST(RelaySyncTest, AFailedFetchStopsTheRunAndKeepsWhatWasWritten)
{
    RelayWorld w;
    std::vector<VaultItem> items;
    for (const char* title : {"One", "Two", "Three"}) {
        items.push_back(note(title));
        w.mac->store->save(items.back());
    }
    w.mac->client.sync(*w.mac->store);
    // The listing comes in id order: fail the third id's fetch.
    std::vector<Uuid> ids;
    for (const auto& item : items) ids.push_back(item.id);
    std::sort(ids.begin(), ids.end(), [](const Uuid& a, const Uuid& b) { return a.lowerText() < b.lowerText(); });
    w.fake.script("GET", w.blobPath(ids[2]), Reply::json(503, {{"error", "busy"}}));

    try {
        w.phone->client.sync(*w.phone->store);
        ADD_FAILURE() << "the run went on past a failed fetch";
    } catch (const SyncClient::Failure& failure) {
        EXPECT_EQ(failure, SyncClient::Failure::badResponse(503, "busy"));
    }
    EXPECT_EQ(w.phone->store->summaries().size(), 2u);
    EXPECT_FALSE(fs::exists(w.phone->store->itemFile(ids[2])));
}

} // namespace

} } // namespace
