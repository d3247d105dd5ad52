/*
 * Takes the identity of a MarkWorld through drafting, adding and checking a recovery kit, and
 * through granting items to another device, against a fake directory that records its requests.
 * The tests compare the roster head, the requests the directory received and the prompts the gate
 * showed. A successful kit goes from draftKit to addKit, which changes the list and then seals a
 * file, and that file is written to disk so that checkKit can read it back with the words. Grants
 * depend on the chain this Mac has stored, so a device has to be listed before it can be granted
 * items.
 */
#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/RecoveryKey.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::MarkWorld;
using test::refusalOf;
using velmora::testing::FakeDirectory;

namespace {

// Counts POSTs alone, because the same path can also be read with GET and those reads must not
// disturb the counts.
std::size_t posts(MarkWorld& w, const std::string& path)
{
    std::size_t count = 0;
    for (const FakeDirectory::Request& request : w.fake.requestsTo(path)) count += request.method == "POST" ? 1 : 0;
    return count;
}

std::size_t rosterPosts(MarkWorld& w) { return posts(w, "/api/marks/" + w.locator() + "/roster"); }

// Stops at the first recovery entry, so it cannot show that there is a second one; the replacement
// test counts entries itself.
std::optional<RosterEntry> kitOn(const Roster& version)
{
    for (const RosterEntry& entry : version.entries)
        if (entry.kind == RosterEntry::Kind::recovery) return entry;
    return std::nullopt;
}

std::filesystem::path saved(MarkWorld& w, const Bytes& file)
{
    const std::filesystem::path path = w.world.home.root() / "Velmora recovery kit.velmorakit";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the caller opens the path. A second call overwrites the first file.
    std::ofstream(path, std::ios::binary) << std::string(file.begin(), file.end());
    return path;
}

// Returns a copy, which outlives the listing it came from and which the grant tests alter freely.
// An id that is not listed throws, so a test stops there instead of going on with an empty
// summary.
DeviceSummary listed(MarkWorld& w, const Uuid& id)
{
    for (const DeviceSummary& summary : w.identity.listing().devices)
        if (summary.id == id) return summary;
    throw Error("not listed");
}

} // namespace

TEST(PortableKit, AKitGoesOnTheListAndItsFileOpensWithTheWords)
{
    MarkWorld w;
    w.make();
    const KitDraft draft = w.identity.draftKit();
    const KitDraft made = w.identity.addKit(draft);
    ASSERT_TRUE(made.file.has_value());
    EXPECT_EQ(made.words, draft.words);
    EXPECT_EQ(made.fileName, "Velmora recovery kit.velmorakit");
    EXPECT_EQ(w.world.gate->requests().back().prompt, "Make your recovery kit");

    const Roster head = w.head();
    const std::optional<RosterEntry> kit = kitOn(head);
    ASSERT_TRUE(kit.has_value());
    EXPECT_EQ(kit->label, "Recovery kit");
    // The entry takes the signing time of the version that added it, so the two agree whatever the
    // clock says.
    EXPECT_EQ(kit->addedAt, head.signedAt);

    // The admission says how the kit came, and its device key was published.
    std::string body;
    // Each POST overwrites the one before, so the body left at the end is that of the newest list
    // change, the one that added the kit.
    for (const FakeDirectory::Request& request : w.fake.requestsTo("/api/marks/" + w.locator() + "/roster"))
        if (request.method == "POST") body = request.body;
    EXPECT_NE(body.find("kit_made"), std::string::npos);
    EXPECT_NE(body.find(kit->id.lowerText()), std::string::npos);
    // The count runs from the start of the test, so it takes in posts made during make() as well.
    EXPECT_EQ(posts(w, "/api/marks/" + w.locator() + "/device-keys"), 2u);

    // The file names the version that added the kit.
    const RecoveryKey::Envelope envelope = RecoveryKey::Envelope::fromFileBytes(*made.file);
    EXPECT_EQ(envelope.headVersion, head.version);
    EXPECT_EQ(envelope.headHash, base64URLString(head.hash()));
    EXPECT_EQ(envelope.entryID, kit->id.lowerText());
    EXPECT_EQ(envelope.locator, w.locator());
    EXPECT_TRUE(w.identity.checkKit(saved(w, *made.file), draft.words));

    const DeviceListing listing = w.identity.listing();
    ASSERT_TRUE(listing.kitEntry().has_value());
    EXPECT_EQ(listing.kitEntry()->path, DeviceWords::Path::kitMade);

    // The kit in the making is used up.
    EXPECT_EQ(refusalOf([&] { w.identity.addKit(draft); }), "Start the kit again.");
    // Compares with the head read before the second addKit, so the refused call published no new
    // version.
    EXPECT_EQ(head, w.head());
}

// Opening a FIFO for reading normally blocks until a writer turns up, and none does here. The five
// second limit turns such a hang into a failed test.
TEST(PortableKit, AKitFileThatIsNotARegularFileIsRefusedAtOnce)
{
    MarkWorld w;
    const std::filesystem::path fifo = w.world.home.root() / "kit.velmorakit";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> words = w.identity.draftKit().words;
    EXPECT_TRUE(test::returnsWithin(std::chrono::seconds(5), [&] {
        // The refusal returns, so that returnsWithin checks the child for leaks.
        try {
            w.identity.checkKit(fifo, words);
        } catch (const RecoveryKey::Failure&) {
            // Only an Error that is not a Failure passes. This clause comes first so that a
            // Failure cannot end up in the passing one below, and a checkKit that returns normally
            // also exits with 1.
            std::_Exit(1);
        } catch (const Error&) {
            return;
        }
        std::_Exit(1);
    }));
    // Past the bound a file is no kit at all.
    const std::filesystem::path large = w.world.home.root() / "large.velmorakit";
    // 1 << 20 is 1,048,576, so this file has 1,048,577 bytes. It is a regular file, unlike the
    // FIFO, and gets the Failure that the FIFO must not get.
    std::ofstream(large, std::ios::binary) << std::string((1 << 20) + 1, 'k');
    EXPECT_THROW(w.identity.checkKit(large, words), RecoveryKey::Failure);
}

TEST(PortableKit, NoDraftNoKit)
{
    MarkWorld w;
    w.make();
    // Both counts are taken after make(), so they show that the refusal comes before the person is
    // prompted and before a list change is sent.
    const std::size_t sent = rosterPosts(w);
    const std::size_t prompts = w.world.gate->requests().size();
    EXPECT_EQ(refusalOf([&] { w.identity.addKit(KitDraft{{"a"}, std::nullopt, "kit"}); }), "Start the kit again.");
    EXPECT_EQ(rosterPosts(w), sent);
    EXPECT_EQ(w.world.gate->requests().size(), prompts);
}

TEST(PortableKit, ARefusedDeviceKeyStillYieldsTheFile)
{
    MarkWorld w;
    w.make();
    // Scripted after make(), so the 503 cannot touch what make() itself sends. The list change and
    // the sealing must both survive a failed key post.
    w.fake.script("POST", "/api/marks/" + w.locator() + "/device-keys",
                  FakeDirectory::Reply::json(503, {{"error", "unavailable"}}));
    const KitDraft draft = w.identity.draftKit();
    const KitDraft made = w.identity.addKit(draft);
    ASSERT_TRUE(made.file.has_value());
    EXPECT_TRUE(kitOn(w.head()).has_value());
    EXPECT_TRUE(w.identity.checkKit(saved(w, *made.file), draft.words));
}

TEST(PortableKit, ARetryAfterAFailedSealOnlySealsTheFile)
{
    MarkWorld w;
    w.make();
    KitDraft draft = w.identity.draftKit();
    const std::vector<std::string> words = draft.words;
    // Too short a passphrase: the list change goes through, sealing fails.
    draft.words = {"ab", "cd"};
    EXPECT_THROW(w.identity.addKit(draft), RecoveryKey::Failure);
    const Roster listedOn = w.head();
    ASSERT_TRUE(kitOn(listedOn).has_value());
    // Taken after the failed attempt, which already posted the kit's entry. An equal count later
    // means the retry posted no second version.
    const std::size_t sent = rosterPosts(w);

    // Changing the words does not make this a new draft: addKit still accepts it and finds the
    // entry it listed the first time.
    draft.words = words;
    const KitDraft made = w.identity.addKit(draft);
    ASSERT_TRUE(made.file.has_value());
    EXPECT_EQ(rosterPosts(w), sent);
    EXPECT_EQ(w.head(), listedOn);
    const RecoveryKey::Envelope envelope = RecoveryKey::Envelope::fromFileBytes(*made.file);
    // The file names the version from the first attempt, although it was sealed in the second.
    EXPECT_EQ(envelope.headVersion, listedOn.version);
    EXPECT_EQ(envelope.headHash, base64URLString(listedOn.hash()));
    EXPECT_TRUE(w.identity.checkKit(saved(w, *made.file), words));
}

TEST(PortableKit, ANewKitReplacesTheOldEntry)
{
    MarkWorld w;
    w.make();
    w.identity.addKit(w.identity.draftKit());
    const Uuid first = kitOn(w.head())->id;
    w.identity.addKit(w.identity.draftKit());
    int kits = 0;
    for (const RosterEntry& entry : w.head().entries) kits += entry.kind == RosterEntry::Kind::recovery ? 1 : 0;
    EXPECT_EQ(kits, 1);
    EXPECT_NE(kitOn(w.head())->id, first);
}

TEST(PortableKit, AGrantNamesTheDeviceAndItsKeyAndIsSignedByThisMac)
{
    MarkWorld w;
    w.make();
    const MarkWorld::Other phone = w.add(RosterEntry::Kind::device, "iPhone");
    // More than a lookup: listing also brings the stored chain up to the version that holds the
    // phone. Without it grantItems would refuse the phone, as the next test shows.
    DeviceSummary device = listed(w, phone.id);
    ASSERT_EQ(device.localName, std::nullopt);
    const Date at = w.clock.now();
    w.identity.grantItems(device);
    EXPECT_EQ(w.world.gate->requests().back().prompt, "Send your details to iPhone");

    const std::vector<FakeDirectory::Request> sent = w.fake.requestsTo("/api/marks/" + w.locator() + "/items-grants");
    ASSERT_EQ(sent.size(), 1u);
    const nlohmann::json body = sent.front().json();
    const nlohmann::json grant = body["grant"];
    EXPECT_EQ(grant["audience"], w.client.audience());
    EXPECT_EQ(grant["locator"], w.locator());
    EXPECT_EQ(grant["entry_id"], phone.id.lowerText());
    EXPECT_EQ(grant["entry_public_key"], base64URLString(phone.key.publicKeyDER()));
    EXPECT_EQ(grant["at"], timeString(at));
    // Rebuilt from the values received, in the order the struct declares them, so the signature is
    // checked against what was really sent. Swapping two fields would change the canonical bytes.
    const ItemsGrantFields fields{grant["audience"], grant["locator"], grant["entry_id"], grant["entry_public_key"],
                                  grant["at"]};
    const std::optional<Bytes> signature = base64URLDecodeStrict(body["signature"].get<std::string>());
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(verifyP256(IdentityKey::load().publicKeyDER(), *signature, fields.canonicalBytes(),
                           SignatureForm::derThenRaw));

    // With no local name the prompt used the list's label, iPhone; once set, the local name wins.
    device.localName = "Anna's phone";
    w.identity.grantItems(device);
    EXPECT_EQ(w.world.gate->requests().back().prompt, "Send your details to Anna's phone");
}

TEST(PortableKit, AGrantGoesOnlyToADeviceOnTheStoredList)
{
    MarkWorld w;
    w.make();
    // Starts as a copy of this Mac's own summary, so that the refusal turns on the changed id and
    // not on some half-filled field.
    DeviceSummary stranger = listed(w, IdentityRecord::load()->entryID);
    stranger.id = Uuid::random();
    stranger.isThisDevice = false;
    EXPECT_EQ(refusalOf([&] { w.identity.grantItems(stranger); }), "That device is not on your list.");

    // Listed by the directory, not yet on the chain this Mac stored.
    const MarkWorld::Other phone = w.add(RosterEntry::Kind::device, "iPhone");
    DeviceSummary fresh = stranger;
    fresh.id = phone.id;
    EXPECT_EQ(refusalOf([&] { w.identity.grantItems(fresh); }), "That device is not on your list.");
    // Checked after both attempts, so neither refusal let a grant out.
    EXPECT_TRUE(w.fake.requestsTo("/api/marks/" + w.locator() + "/items-grants").empty());
}

} } // namespace
