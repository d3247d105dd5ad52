#include "VelmoraVault/Vault/ItemStore.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Vault/VaultJson.h"
#include "VaultWorld.h"
#include "tests/support/common/Links.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

using StoreCase = ItemStore::Failure::Case;
const Date kStart{1740830400}; // 2025-03-01T12:00:00Z

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

Bytes otherDeviceKey() { return *p256::subjectPublicKeyInfo(p256::PrivateKey::generate()->publicKeyX963()); }

using test::storeFailureOf;

Field field(std::string key, FieldValue value, Provenance provenance = Provenance{Provenance::SelfEntered{}})
{
    return Field{Uuid::random(), std::move(key), "Label", std::move(value), std::move(provenance), false};
}

VaultItem note(std::string title)
{
    return VaultItem::make(Uuid::random(), ItemKind::secureNote, std::move(title), {}, {}, {},
                           {field("body", FieldValue::text("hello"))}, {}, {}, kStart, kStart);
}

// This computer's store in a temporary home, on a clock the test moves.
class StoreWorld {
public:
    explicit StoreWorld(ItemStore::RecipientProvider provider = {})
    {
        store = ItemStore::openForThisDevice(std::move(provider), nullptr, clock);
    }

    // A store on the same folder and key whose provider gives `list` as it
    // is, without adding this computer.
    ItemStore bare(std::vector<Bytes> list)
    {
        return ItemStore(store->root(), store->myWrappingKey(), store->key(), [list] { return list; }, clock);
    }

    std::vector<fs::path> filesIn(const fs::path& folder) const
    {
        std::vector<fs::path> out;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            out.push_back(entry.path().filename());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test::VaultWorld world;
    FixedClock clock{kStart};
    std::shared_ptr<ItemStore> store;
};

TEST(ItemStoreTest, SaveListReopenAndDelete)
{
    StoreWorld w;
    const fs::path vault = w.world.home.dataHome() / "velmora" / "vault";
    EXPECT_EQ(w.store->root(), vault);

    const AttachmentRef front = w.store->addAttachment(bytesOf("front scan"), "front.jpg", "image/jpeg");
    const AttachmentRef back = w.store->addAttachment(bytesOf("back/scan"), "back.jpg", "image/jpeg");
    EXPECT_EQ(front.byteCount, 10);
    EXPECT_EQ(front.filename, "front.jpg");
    EXPECT_NE(front.id, back.id);

    VaultItem card = VaultItem::make(
        Uuid::random(), ItemKind::nationalID, std::nullopt, std::string("State"), {}, kStart.adding(86400 * 365),
        {field("name", FieldValue::text("Ada")),
         field("age_over_18", FieldValue::boolean(true), Provenance{Provenance::WalletVerified{kStart}}),
         field("document_number", FieldValue::text("X1"), Provenance{Provenance::ChipVerified{"NLD", kStart, "I"}}),
         field("front", FieldValue::attachment(front)), field("back", FieldValue::attachment(back))},
        {}, {}, kStart, kStart);
    w.clock.advance(10);
    const auto record = w.store->save(card);
    EXPECT_EQ(record.version, 1);
    EXPECT_FALSE(record.headHash);

    w.clock.advance(10);
    const VaultItem later = note("Later");
    w.store->save(later);

    const auto listed = w.store->summaries();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, later.id);
    EXPECT_EQ(listed[1].id, card.id);
    EXPECT_EQ(listed[1].attachmentCount, 2);
    EXPECT_EQ(listed[1].independentStrength, 5);
    EXPECT_EQ(listed[1].title, "National ID");
    EXPECT_EQ(listed[1].issuer, "State");
    EXPECT_EQ(listed[0].independentStrength, std::nullopt);

    // A second store on this computer opens everything the first wrote.
    auto again = ItemStore::openForThisDevice({}, nullptr, w.clock);
    EXPECT_EQ(again->myWrappingKey(), w.store->myWrappingKey());
    EXPECT_EQ(again->root(), w.store->root());
    const VaultItem read = again->item(card.id);
    EXPECT_EQ(read.fields, card.fields);
    EXPECT_EQ(read.updatedAt, kStart.adding(10));
    EXPECT_EQ(again->attachmentData(back.id), bytesOf("back/scan"));
    EXPECT_EQ(again->summaries(), listed);

    again->deleteItem(card.id);
    EXPECT_FALSE(fs::exists(again->itemFile(card.id)));
    EXPECT_EQ(storeFailureOf([&] { w.store->item(card.id); }), StoreCase::notFound);
    ASSERT_EQ(w.store->tombstones().size(), 1u);
    EXPECT_EQ(w.store->tombstones()[0].id, card.id);
    EXPECT_EQ(w.store->tombstones()[0].version, 2);
    EXPECT_EQ(w.store->summaries().size(), 1u);
    // Attachments stay where they are.
    EXPECT_EQ(w.store->attachmentData(front.id), bytesOf("front scan"));
}

// Opens an item file with nothing of the store's: the recipient id, ECDH,
// HKDF-SHA256 salted with the one-time point and AES-256-GCM, each done here
// with the crypto library directly.
Bytes openIndependently(const nlohmann::json& record, const Bytes& privateKeyDER, const Bytes& myDER)
{
    unsigned char digest[32];
    SHA256(myDER.data(), myDER.size(), digest);
    const std::string myID = base64URLString(Bytes(digest, digest + 32));

    const nlohmann::json* wrapped = nullptr;
    for (const auto& envelope : record["sealed"]["envelopes"]) {
        if (envelope["recipient"] == myID) {
            wrapped = &envelope["wrapped"];
        }
    }
    if (wrapped == nullptr) {
        return {};
    }
    const auto b64 = [](const nlohmann::json& v) { return *base64Decode(v.get<std::string>()); };
    Bytes ephemeral = b64((*wrapped)["ephemeralPublicKey"]);

    const unsigned char* cursor = privateKeyDER.data();
    EVP_PKEY* mine = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(privateKeyDER.size()));
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", group, 0),
                           OSSL_PARAM_construct_octet_string("pub", ephemeral.data(), ephemeral.size()),
                           OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* peer = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    EVP_PKEY_fromdata(fromData, &peer, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(mine, nullptr);
    Bytes z(32);
    std::size_t zLength = z.size();
    EVP_PKEY_derive_init(derive);
    EVP_PKEY_derive_set_peer(derive, peer);
    EVP_PKEY_derive(derive, z.data(), &zLength);

    EVP_PKEY_CTX* hkdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    Bytes k(32);
    std::size_t kLength = k.size();
    const std::string info = "velmora.vault.wrap.v1";
    EVP_PKEY_derive_init(hkdf);
    EVP_PKEY_CTX_set_hkdf_md(hkdf, EVP_sha256());
    EVP_PKEY_CTX_set1_hkdf_salt(hkdf, ephemeral.data(), static_cast<int>(ephemeral.size()));
    EVP_PKEY_CTX_set1_hkdf_key(hkdf, z.data(), static_cast<int>(z.size()));
    EVP_PKEY_CTX_add1_hkdf_info(hkdf, reinterpret_cast<const unsigned char*>(info.data()), static_cast<int>(info.size()));
    EVP_PKEY_derive(hkdf, k.data(), &kLength);

    const auto gcm = [](const Bytes& key, const Bytes& nonce, const Bytes& body, Bytes tag) {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        Bytes out(body.size());
        int n = 0;
        EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
        EVP_DecryptUpdate(c, out.data(), &n, body.data(), static_cast<int>(body.size()));
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        const bool ok = EVP_DecryptFinal_ex(c, out.data() + n, &n) == 1;
        EVP_CIPHER_CTX_free(c);
        return ok ? out : Bytes();
    };
    const Bytes contentKey = gcm(k, b64((*wrapped)["nonce"]), b64((*wrapped)["ciphertext"]), b64((*wrapped)["tag"]));
    const Bytes combined = b64(record["sealed"]["ciphertext"]);
    const Bytes plaintext = gcm(contentKey, Bytes(combined.begin(), combined.begin() + 12),
                                Bytes(combined.begin() + 12, combined.end() - 16), Bytes(combined.end() - 16, combined.end()));
    EVP_PKEY_CTX_free(hkdf);
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_CTX_free(fromData);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(mine);
    return plaintext;
}

TEST(ItemStoreTest, AStoredItemOpensWithTheCryptoLibraryAlone)
{
    StoreWorld w;
    const VaultItem item = note("Independent");
    w.store->save(item);
    const auto keyFile = nlohmann::json::parse(readText(w.world.store->fileFor(VaultCrypto::wrappingTag())));
    const Bytes privateKey = *base64Decode(keyFile["privateKey"].get<std::string>());
    const Bytes plaintext = openIndependently(nlohmann::json::parse(readText(w.store->itemFile(item.id))), privateKey,
                                              w.store->myWrappingKey());
    ASSERT_FALSE(plaintext.empty());
    const auto json = nlohmann::json::parse(textOf(plaintext));
    EXPECT_EQ(json["id"], item.id.upperText());
    EXPECT_EQ(json["title"], "Independent");
}

TEST(ItemStoreTest, RecordFileForm)
{
    StoreWorld w;
    w.store->setSealedUnderHead(bytesOf("head"));
    const VaultItem item = note("Form");
    w.store->save(item);
    const fs::path file = w.store->itemFile(item.id);
    EXPECT_EQ(file.filename().string(), item.id.lowerText() + ".sealed");
    const std::string text = readText(file);
    const std::size_t positions[] = {text.find("{\"headHash\":\"aGVhZA==\""),
                                     text.find(",\"id\":\"" + item.id.upperText() + "\""),
                                     text.find(",\"sealed\":{\"ciphertext\":"), text.find(",\"updatedAt\":\""),
                                     text.find(",\"version\":1}")};
    EXPECT_EQ(positions[0], 0u);
    for (std::size_t i = 1; i < std::size(positions); ++i) {
        ASSERT_NE(positions[i], std::string::npos) << i;
        EXPECT_GT(positions[i], positions[i - 1]);
    }
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    w.store->setSealedUnderHead(std::nullopt);
    w.store->save(item);
    EXPECT_EQ(readText(file).find("headHash"), std::string::npos);
    EXPECT_FALSE(w.store->itemRecord(item.id).headHash);
    EXPECT_EQ(w.store->itemRecord(item.id).version, 2);
}

TEST(ItemStoreTest, WholeSecondsInFiles)
{
    StoreWorld w;
    w.clock.set(kStart.adding(0.75));
    const VaultItem item = note("Time");
    w.store->save(item);
    const AttachmentRef ref = w.store->addAttachment(bytesOf("a"), "a.txt", "text/plain");
    EXPECT_EQ(w.store->itemRecord(item.id).updatedAt, kStart);
    EXPECT_EQ(w.store->item(item.id).updatedAt, kStart);
    EXPECT_EQ(w.store->attachmentRecord(ref.id)->updatedAt, kStart);

    // A fraction of a second in a hand-made file does not read.
    for (const fs::path& file : {w.store->itemFile(item.id), w.store->attachmentFile(ref.id)}) {
        std::string text = readText(file);
        const std::string whole = "\"updatedAt\":\"2025-03-01T12:00:00Z\"";
        ASSERT_NE(text.find(whole), std::string::npos);
        text.replace(text.find(whole), whole.size(), "\"updatedAt\":\"2025-03-01T12:00:00.750Z\"");
        writeText(file, text);
    }
    EXPECT_EQ(storeFailureOf([&] { w.store->item(item.id); }), StoreCase::corrupt);
    EXPECT_EQ(storeFailureOf([&] { w.store->attachmentData(ref.id); }), StoreCase::notFound);
    EXPECT_FALSE(w.store->attachmentRecord(ref.id));
}

TEST(ItemStoreTest, ReadFailuresByOperation)
{
    StoreWorld w;
    const VaultItem first = note("First");
    const VaultItem second = note("Second");
    w.store->save(first);
    w.store->save(second);
    const AttachmentRef ref = w.store->addAttachment(bytesOf("a"), "a.txt", "text/plain");

    EXPECT_EQ(storeFailureOf([&] { w.store->item(Uuid::random()); }), StoreCase::notFound);
    // A file holding another item's record gives that other item.
    fs::copy_file(w.store->itemFile(second.id), w.store->itemFile(first.id), fs::copy_options::overwrite_existing);
    EXPECT_EQ(w.store->item(first.id).title, "Second");

    writeText(w.store->itemFile(first.id), "not json");
    writeText(w.store->attachmentFile(ref.id), "not json");
    EXPECT_EQ(storeFailureOf([&] { w.store->item(first.id); }), StoreCase::corrupt);
    EXPECT_EQ(storeFailureOf([&] { w.store->attachmentData(ref.id); }), StoreCase::notFound);
    EXPECT_EQ(readText(w.store->itemFile(first.id)), "not json");

    // A record sealed only for another device passes the sealing failure on.
    ItemStore other = w.bare({otherDeviceKey()});
    other.save(second);
    EXPECT_THROW(w.store->item(second.id), MultiRecipient::Failure);
}

TEST(ItemStoreTest, NoRecipientsWritesNothing)
{
    StoreWorld w;
    ItemStore empty = w.bare({});
    EXPECT_EQ(storeFailureOf([&] { empty.addAttachment(bytesOf("a"), "a", "text/plain"); }), StoreCase::noRecipients);
    EXPECT_EQ(storeFailureOf([&] { empty.save(note("x")); }), StoreCase::noRecipients);
    EXPECT_TRUE(fs::is_directory(empty.root() / "items"));
    EXPECT_TRUE(fs::is_directory(empty.root() / "attachments"));
    EXPECT_TRUE(w.filesIn(empty.root() / "attachments").empty());
    EXPECT_TRUE(w.filesIn(empty.root() / "items").empty());
    EXPECT_FALSE(fs::exists(empty.indexFile()));
}

TEST(ItemStoreTest, ANumberThatIsNotFiniteSavesNothing)
{
    StoreWorld w;
    VaultItem item = note("Numbers");
    w.store->save(item);
    const std::string before = readText(w.store->itemFile(item.id));
    const std::string indexBefore = readText(w.store->indexFile());
    item.fields.push_back(field("n", FieldValue::number(std::numeric_limits<double>::infinity())));
    EXPECT_THROW(w.store->save(item), vaultjson::EncodingError);
    EXPECT_EQ(readText(w.store->itemFile(item.id)), before);
    EXPECT_EQ(readText(w.store->indexFile()), indexBefore);
}

TEST(ItemStoreTest, VersionsSummariesAndTombstones)
{
    StoreWorld w;
    EXPECT_TRUE(w.store->summaries().empty());
    EXPECT_TRUE(w.store->tombstones().empty());

    VaultItem a = note("A");
    VaultItem b = note("B");
    VaultItem c = note("C");
    // All in one second: listed in stored order.
    for (VaultItem* item : {&a, &b, &c}) {
        w.store->save(*item);
    }
    EXPECT_EQ(w.store->save(a).version, 2);
    std::vector<Uuid> order;
    for (const auto& s : w.store->summaries()) {
        order.push_back(s.id);
    }
    EXPECT_EQ(order, (std::vector<Uuid>{b.id, c.id, a.id}));
    // Every index write raises its version by one.
    EXPECT_EQ(ItemStore::decodeRecord(bytesOf(readText(w.store->indexFile()))).version, 4);

    w.store->save(a);
    w.store->save(a);
    EXPECT_EQ(w.store->itemRecord(a.id).version, 4);
    w.store->deleteItem(a.id);
    const Uuid never = Uuid::random();
    w.store->deleteItem(never);
    const auto tombstones = w.store->tombstones();
    ASSERT_EQ(tombstones.size(), 2u);
    EXPECT_EQ(tombstones[0].id, a.id);
    EXPECT_EQ(tombstones[0].version, 5);
    EXPECT_EQ(tombstones[1].id, never);
    EXPECT_EQ(tombstones[1].version, 1);
    EXPECT_EQ(w.store->summaries().size(), 2u);

    // Saving again rises above the tombstone, so the relay takes the save as
    // the newer change, and the tombstone goes.
    EXPECT_EQ(w.store->save(a).version, 6);
    EXPECT_EQ(w.store->tombstones().size(), 1u);
    EXPECT_EQ(w.store->summaries().size(), 3u);

    // A version at the top of the range is not counted past.
    ItemStore::Record top = w.store->itemRecord(b.id);
    top.version = INT64_MAX;
    const std::string topText = textOf(ItemStore::encodeRecord(top));
    writeText(w.store->itemFile(b.id), topText);
    EXPECT_EQ(storeFailureOf([&] { w.store->save(b); }), StoreCase::corrupt);
    EXPECT_EQ(storeFailureOf([&] { w.store->deleteItem(b.id); }), StoreCase::corrupt);
    EXPECT_EQ(readText(w.store->itemFile(b.id)), topText);
}

// Every way an index can fail to open on this computer: it is kept aside,
// never written over, and the items are listed again from their files.
TEST(ItemStoreTest, AnIndexThatDoesNotOpenIsKeptAsideAndRebuiltFromTheItems)
{
    const struct {
        const char* why;
        std::function<std::string(const std::string& good, StoreWorld&)> spoil;
    } cases[] = {
        {"one ciphertext byte changed",
         [](const std::string& good, StoreWorld&) {
             ItemStore::Record record = ItemStore::decodeRecord(bytesOf(good));
             record.sealed.ciphertext[13] ^= 1;
             return textOf(ItemStore::encodeRecord(record));
         }},
        {"cut short", [](const std::string& good, StoreWorld&) { return good.substr(0, good.size() / 2); }},
        {"empty", [](const std::string&, StoreWorld&) { return std::string(); }},
        {"not a record", [](const std::string&, StoreWorld&) { return std::string("not json"); }},
        {"sealed for another computer",
         [](const std::string& good, StoreWorld&) {
             ItemStore::Record record = ItemStore::decodeRecord(bytesOf(good));
             record.sealed = MultiRecipient::seal(bytesOf("{}"), {otherDeviceKey()}, kStart);
             return textOf(ItemStore::encodeRecord(record));
         }},
        {"plaintext is not an index",
         [](const std::string& good, StoreWorld& w) {
             ItemStore::Record record = ItemStore::decodeRecord(bytesOf(good));
             record.sealed = MultiRecipient::seal(bytesOf("[]"), {w.store->myWrappingKey()}, kStart);
             return textOf(ItemStore::encodeRecord(record));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StoreWorld w;
        for (const char* title : {"First", "Second", "Third"}) {
            w.clock.advance(10);
            w.store->save(note(title));
        }
        // An item this computer was never given a key to.
        test::TestDevice other;
        other.store(w.store->root(), {other.wrappingDER}, w.clock)->save(note("Theirs"));
        const std::string spoiled = c.spoil(readText(w.store->indexFile()), w);
        writeText(w.store->indexFile(), spoiled);

        const auto titlesOf = [](const std::vector<ItemStore::Summary>& summaries) {
            std::vector<std::string> out;
            for (const auto& summary : summaries) out.push_back(summary.title);
            return out;
        };
        // Readers list what the files hold and count what they cannot open.
        ItemStore::Listing listing = w.store->listing();
        EXPECT_EQ(titlesOf(listing.summaries), (std::vector<std::string>{"Third", "Second", "First"}));
        EXPECT_EQ(listing.unopenedItems, 1);
        EXPECT_EQ(readText(w.store->indexFile()), spoiled);

        // A save works, and the index it writes lists every item again.
        w.clock.advance(10);
        const VaultItem added = note("New");
        w.store->save(added);
        listing = w.store->listing();
        EXPECT_EQ(titlesOf(listing.summaries), (std::vector<std::string>{"New", "Third", "Second", "First"}));
        EXPECT_EQ(listing.unopenedItems, 1);
        EXPECT_EQ(w.store->item(added.id).title, "New");

        // What was there is kept beside the new index, byte for byte: the
        // newest of the files kept aside (the other computer's save kept
        // this computer's index, which it could not open, before it).
        const std::vector<fs::path> kept = StoreFile::keptUnreadable(w.store->indexFile());
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(readText(kept.back()), spoiled);

        // Later changes read the new index as it is.
        w.store->deleteItem(added.id);
        EXPECT_EQ(w.store->summaries().size(), 3u);
        EXPECT_EQ(w.store->tombstones().size(), 1u);
    }
}

TEST(ItemStoreTest, AFailureAtEachWriteStepLeavesTheOldFilesWhole)
{
    for (AtomicFile::Step step : {AtomicFile::Step::create, AtomicFile::Step::write, AtomicFile::Step::flush,
                                  AtomicFile::Step::close, AtomicFile::Step::rename}) {
        SCOPED_TRACE(std::string(stepName(step)));
        StoreWorld w;
        VaultItem item = note("Before");
        w.store->save(item);
        const AttachmentRef ref = w.store->addAttachment(bytesOf("a"), "a.txt", "text/plain");
        const std::string itemBefore = readText(w.store->itemFile(item.id));
        const std::string indexBefore = readText(w.store->indexFile());
        const auto attachmentsBefore = w.filesIn(w.store->root() / "attachments");

        item.title = "After";
        {
            AtomicFile::InjectedFailure failure(step);
            EXPECT_THROW(w.store->save(item), AtomicFile::Failure);
            EXPECT_THROW(w.store->addAttachment(bytesOf("b"), "b.txt", "text/plain"), AtomicFile::Failure);
            EXPECT_THROW(w.store->deleteItem(item.id), AtomicFile::Failure);
        }
        EXPECT_EQ(readText(w.store->itemFile(item.id)), itemBefore);
        EXPECT_EQ(readText(w.store->indexFile()), indexBefore);
        EXPECT_EQ(w.store->item(item.id).title, "Before");
        EXPECT_EQ(w.store->summaries().size(), 1u);
        EXPECT_EQ(w.store->attachmentData(ref.id), bytesOf("a"));
        for (const auto& name : w.filesIn(w.store->root() / "attachments")) {
            if (name.extension() == ".sealed") {
                EXPECT_NE(std::find(attachmentsBefore.begin(), attachmentsBefore.end(), name),
                          attachmentsBefore.end());
            }
        }
    }
}

TEST(ItemStoreTest, DeleteKeepsTheItemWhenTheIndexCannotBeWritten)
{
    StoreWorld w;
    const VaultItem item = note("Stays");
    w.store->save(item);
    {
        AtomicFile::InjectedFailure failure(AtomicFile::Step::rename);
        EXPECT_THROW(w.store->deleteItem(item.id), AtomicFile::Failure);
    }
    EXPECT_EQ(w.store->item(item.id).title, "Stays");
    EXPECT_EQ(w.store->summaries().size(), 1u);
    EXPECT_TRUE(w.store->tombstones().empty());
}

// A deletion killed after its tombstone was written but before the item's
// file went: the next opening finishes it, and no later rebuild of the index
// brings the item back. A save after a deletion, killed before its index,
// keeps its file.
TEST(ItemStoreTest, ADeletionCutShortIsFinishedAtTheNextOpeningAndNeverComesBack)
{
    StoreWorld w;
    const VaultItem kept = note("Kept");
    const VaultItem gone = note("Gone");
    const VaultItem back = note("Saved again");
    for (const VaultItem& item : {kept, gone, back}) {
        w.clock.advance(10);
        w.store->save(item);
    }
    const std::string goneFile = readText(w.store->itemFile(gone.id));
    w.store->deleteItem(gone.id);
    writeText(w.store->itemFile(gone.id), goneFile); // the kill: the file never went
    w.store->deleteItem(back.id);
    const std::string indexWithTombstones = readText(w.store->indexFile());
    w.store->save(back);
    writeText(w.store->indexFile(), indexWithTombstones); // the kill: the save's index never came

    const auto reopened = ItemStore::openForThisDevice({}, nullptr, w.clock);
    EXPECT_FALSE(fs::exists(w.store->itemFile(gone.id)));
    EXPECT_EQ(storeFailureOf([&] { reopened->item(gone.id); }), StoreCase::notFound);
    EXPECT_EQ(reopened->item(back.id).title, "Saved again");
    // The save outlives its deletion: only the other deletion stays.
    EXPECT_EQ(reopened->tombstones().size(), 1u);

    // The index is damaged beyond opening: the rebuild lists what the files
    // hold, and the deleted item is not among them.
    writeText(w.store->indexFile(), "not json");
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& summary : reopened->summaries()) out.push_back(summary.title);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"Kept", "Saved again"}));
    w.clock.advance(10);
    reopened->save(note("After"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"After", "Kept", "Saved again"}));
}

// A save after a deletion of the same item, cut short once the item's file
// was written and before the index was: the newer write wins, as in a merge.
// The item is listed before the next opening and after it, that opening
// drops its tombstone from the index on disk and lists it there, so the
// relay sync sends the item and not the deletion.
TEST(ItemStoreTest, ASaveAfterADeletionCutShortBeforeItsIndexIsListedAndItsTombstoneDropped)
{
    StoreWorld w;
    const VaultItem kept = note("Kept");
    const VaultItem back = note("Saved again");
    for (const VaultItem& item : {kept, back}) {
        w.clock.advance(10);
        w.store->save(item);
    }
    w.clock.advance(10);
    w.store->deleteItem(back.id);
    const std::string indexAfterDeletion = readText(w.store->indexFile());
    w.clock.advance(10);
    w.store->save(back);
    writeText(w.store->indexFile(), indexAfterDeletion); // the cut: the save's index was never written

    const auto titles = [](const std::vector<ItemStore::Summary>& summaries) {
        std::vector<std::string> out;
        for (const auto& summary : summaries) out.push_back(summary.title);
        return out;
    };
    const std::vector<std::string> listed{"Saved again", "Kept"};
    EXPECT_EQ(titles(w.store->summaries()), listed) << "listed before the next opening";

    const auto reopened = ItemStore::openForThisDevice({}, nullptr, w.clock);
    EXPECT_EQ(titles(reopened->summaries()), listed);
    EXPECT_EQ(reopened->item(back.id).title, "Saved again");
    const ItemStore::Record onDisk = ItemStore::decodeRecord(bytesOf(readText(w.store->indexFile())));
    const ItemStore::Index index =
        ItemStore::decodeIndex(MultiRecipient::open(onDisk.sealed, w.store->myWrappingKey(), w.store->key()));
    EXPECT_TRUE(index.tombstones.empty());
    EXPECT_EQ(titles(index.summaries), (std::vector<std::string>{"Kept", "Saved again"}));
    EXPECT_EQ(reopened->itemRecords().size(), 2u);
}

// An index that opens but does not decode as a whole (a summary of a kind a
// later build made) still gives back its tombstones: the rebuilt list leaves
// the deleted item out, the opening removes its file, and the index the next
// change writes keeps the deletion, also once the kept copy is all that
// holds it.
TEST(ItemStoreTest, ARebuiltIndexKeepsTheTombstonesItCanRecover)
{
    StoreWorld w;
    const VaultItem gone = note("Gone");
    const VaultItem kept = note("Kept");
    w.store->save(gone);
    w.store->save(kept);
    const std::string goneFile = readText(w.store->itemFile(gone.id));
    w.store->deleteItem(gone.id);
    writeText(w.store->itemFile(gone.id), goneFile); // killed before the file went
    const ItemStore::Tombstone tombstone = w.store->tombstones().at(0);

    ItemStore::Record record = ItemStore::decodeRecord(bytesOf(readText(w.store->indexFile())));
    nlohmann::json plaintext = nlohmann::json::parse(
        textOf(MultiRecipient::open(record.sealed, w.store->myWrappingKey(), w.store->key())));
    plaintext["summaries"][0]["kind"] = "aKindOfALaterBuild";
    record.sealed = MultiRecipient::seal(bytesOf(plaintext.dump()), {w.store->myWrappingKey()}, kStart);
    writeText(w.store->indexFile(), textOf(ItemStore::encodeRecord(record)));

    ASSERT_EQ(w.store->summaries().size(), 1u);
    EXPECT_EQ(w.store->summaries()[0].title, "Kept");
    EXPECT_EQ(w.store->tombstones(), std::vector<ItemStore::Tombstone>{tombstone});
    const auto reopened = ItemStore::openForThisDevice({}, nullptr, w.clock);
    EXPECT_FALSE(fs::exists(w.store->itemFile(gone.id)));

    w.clock.advance(10);
    reopened->save(note("Added"));
    EXPECT_EQ(reopened->tombstones(), std::vector<ItemStore::Tombstone>{tombstone});
    // Now the new index is lost too; the copy set aside still opens.
    writeText(w.store->indexFile(), "not json");
    EXPECT_EQ(reopened->tombstones(), std::vector<ItemStore::Tombstone>{tombstone});
    w.clock.advance(10);
    reopened->save(note("Later"));
    EXPECT_EQ(reopened->tombstones(), std::vector<ItemStore::Tombstone>{tombstone});
    EXPECT_EQ(reopened->summaries().size(), 3u);
}

// A file that cannot be removed is said, not passed over: the deletion is
// recorded, and the file is tried again at every opening.
TEST(ItemStoreTest, AnItemFileThatCannotBeRemovedIsReported)
{
    StoreWorld w;
    const VaultItem item = note("Stuck");
    w.store->save(item);
    // What stands at the item's name cannot be unlinked.
    fs::remove(w.store->itemFile(item.id));
    fs::create_directories(w.store->itemFile(item.id) / "inside");
    try {
        w.store->deleteItem(item.id);
        ADD_FAILURE() << "the deletion said nothing";
    } catch (const ItemStore::FileError& error) {
        EXPECT_STREQ(error.what(), "The detail is deleted, but its file could not be removed yet. Velmora removes it "
                                   "the next time it opens your details.");
    }
    EXPECT_TRUE(w.store->summaries().empty());
    EXPECT_EQ(w.store->tombstones().size(), 1u);
    EXPECT_NO_THROW(ItemStore::openForThisDevice({}, nullptr, w.clock));
}

// The store reads its files by the same rule as every other store: an item
// file that is a link of the person's own to their own file is read and
// saved through, and stays a link; any other link is no item, and a save
// refuses it with a sentence rather than replace it.
TEST(ItemStoreTest, AnItemFileIsALinkOnlyWhenItIsThePersonsOwn)
{
    for (const test::LinkCase& c : test::linkCases()) {
        SCOPED_TRACE(c.name);
        StoreWorld w;
        VaultItem item = note("Linked");
        w.store->save(item);
        const fs::path file = w.store->itemFile(item.id);
        const std::string record = readText(file);
        fs::remove(file);
        const fs::path leadsTo = w.world.home.root() / "elsewhere" / "item.sealed";
        test::plantLink(c, file, leadsTo, record);

        if (c.followed) {
            EXPECT_EQ(w.store->item(item.id).title, "Linked");
        } else {
            EXPECT_EQ(storeFailureOf([&] { w.store->item(item.id); }), StoreCase::notFound);
        }
        item.title = "Renamed";
        try {
            w.store->save(item);
            EXPECT_TRUE(c.followed);
            EXPECT_EQ(w.store->item(item.id).title, "Renamed");
            EXPECT_EQ(w.store->itemRecord(item.id).version, 2);
        } catch (const ItemStore::FileError& error) {
            EXPECT_FALSE(c.followed);
            EXPECT_EQ(error.sentence(), c.refusal(file.filename().string()));
        }
        EXPECT_TRUE(fs::is_symlink(file));
        if (!c.followed && fs::is_regular_file(leadsTo)) {
            EXPECT_EQ(readText(leadsTo), record);
        }
    }
}

TEST(ItemStoreTest, OpeningThisComputersStore)
{
    test::VaultWorld world;
    FixedClock clock{kStart};
    const fs::path vault = world.home.dataHome() / "velmora" / "vault";

    // A cancelled lookup makes no folder.
    world.store->failNext(KeyStore::Operation::find, Keychain::userCanceled);
    try {
        ItemStore::openForThisDevice({}, nullptr, clock);
        ADD_FAILURE() << "opened";
    } catch (const VaultCrypto::Failure& failure) {
        EXPECT_EQ(failure.kind(), VaultCrypto::Failure::Case::denied);
    }
    EXPECT_FALSE(fs::exists(vault));

    const Bytes a = otherDeviceKey();
    const Bytes b = otherDeviceKey();
    std::vector<Bytes> provided;
    auto store = ItemStore::openForThisDevice([&] { return provided; }, nullptr, clock);
    const Bytes mine = store->myWrappingKey();
    EXPECT_EQ(mine.size(), 91u);
    struct stat info {};
    ASSERT_EQ(::stat(vault.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(store->recipients(), std::vector<Bytes>{mine});
    provided = {a, b};
    EXPECT_EQ(store->recipients(), (std::vector<Bytes>{a, b, mine}));
    provided = {a, mine, b};
    EXPECT_EQ(store->recipients(), (std::vector<Bytes>{a, mine, b}));

    // An existing folder left open to others is closed again.
    ::chmod(vault.c_str(), 0777);
    auto again = ItemStore::openForThisDevice({}, nullptr, clock);
    EXPECT_EQ(again->myWrappingKey(), mine);
    ASSERT_EQ(::stat(vault.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ItemStoreTest, EveryFolderOfTheStoreIsTheOwnersAloneWhateverTheUmask)
{
    test::VaultWorld world;
    FixedClock clock{kStart};
    const mode_t old = ::umask(0);
    {
        auto store = ItemStore::openForThisDevice({}, nullptr, clock);
        const VaultItem item = note("Kept");
        store->save(item);
        store->addAttachment(bytesOf("scan"), "scan.jpg", "image/jpeg");
        store->moveToTrash(store->itemRecord(item.id), "item", kStart);
    }
    ::umask(old);
    const fs::path data = world.home.dataHome() / "velmora";
    std::vector<fs::path> folders{data};
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.is_directory()) folders.push_back(entry.path());
    }
    EXPECT_EQ(folders.size(), 6u) << "velmora, keychain, vault, items, attachments, trash";
    for (const fs::path& folder : folders) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST(ItemStoreTest, OpeningClosesEveryFolderOfTheStoreLeftOpen)
{
    StoreWorld w;
    const VaultItem item = note("Kept");
    w.store->save(item);
    const AttachmentRef ref = w.store->addAttachment(bytesOf("scan"), "scan.jpg", "image/jpeg");
    w.store->moveToTrash(w.store->itemRecord(item.id), "item", kStart);
    const fs::path root = w.store->root();
    const std::vector<fs::path> folders{root, root / "items", root / "attachments", root / "trash"};
    for (const fs::path& folder : folders) ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);

    // Opened, listed and read only: nothing is written.
    auto again = ItemStore::openForThisDevice({}, nullptr, w.clock);
    EXPECT_EQ(again->listing().summaries.size(), 1u);
    EXPECT_EQ(again->item(item.id).title, "Kept");
    EXPECT_EQ(again->attachmentData(ref.id), bytesOf("scan"));
    for (const fs::path& folder : folders) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    // Opening makes no folder that is not there yet.
    fs::remove_all(root / "trash");
    ItemStore::openForThisDevice({}, nullptr, w.clock);
    EXPECT_FALSE(fs::exists(root / "trash"));
}

TEST(ItemStoreTest, OpeningRemovesWhatKilledWritesLeftBehind)
{
    StoreWorld w;
    const VaultItem item = note("Kept");
    w.store->save(item);
    w.store->moveToTrash(w.store->itemRecord(item.id), "item", kStart);
    const fs::path root = w.store->root();
    // The temporary copies of writes whose process was killed: sealed copies
    // of old records, the index with every title among them.
    const std::vector<fs::path> left{root / ".index.sealed.tmp-0123456789abcdef",
                                     root / "items" / ("." + item.id.lowerText() + ".sealed.tmp-00000000deadbeef"),
                                     root / "attachments" / ".a.sealed.tmp-1111111111111111",
                                     root / "trash" / ".t.sealed.tmp-2222222222222222"};
    for (const fs::path& file : left) writeText(file, readText(w.store->indexFile()));
    // A write still running holds its temporary file locked.
    const fs::path running = root / ".index.sealed.tmp-3333333333333333";
    writeText(running, "half");
    const int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    writeText(root / "items" / "notes.txt", "not ours to remove");

    auto again = ItemStore::openForThisDevice({}, nullptr, w.clock);
    for (const fs::path& file : left) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(root / "items" / "notes.txt"));
    EXPECT_EQ(again->summaries().size(), 1u);
    EXPECT_EQ(again->trashedVersions().size(), 1u);
    ::close(held);
}

TEST(ItemStoreTest, AMissingIndexIsRebuiltFromTheItemsThisComputerCanOpen)
{
    StoreWorld w;
    std::vector<VaultItem> items;
    for (const char* title : {"First", "Second", "Third", "Damaged"}) {
        w.clock.advance(10);
        items.push_back(note(title));
        w.store->save(items.back());
    }
    // One item sealed for another device only, and one item file cut short.
    test::TestDevice other;
    const VaultItem theirs = note("Theirs");
    other.store(w.store->root(), {other.wrappingDER}, w.clock)->save(theirs);
    const fs::path damaged = w.store->itemFile(items[3].id);
    const std::string whole = readText(damaged);
    writeText(damaged, whole.substr(0, whole.size() / 2));
    ASSERT_TRUE(fs::remove(w.store->indexFile()));

    auto again = ItemStore::openForThisDevice({}, nullptr, w.clock);
    const ItemStore::Listing listing = again->listing();
    std::vector<std::string> titles;
    for (const auto& summary : listing.summaries) titles.push_back(summary.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Third", "Second", "First"}));
    EXPECT_EQ(listing.unopenedItems, 2);
    EXPECT_EQ(again->summaries(), listing.summaries);

    // The next save lists every item again, not only itself; what could not
    // be opened stays where it is.
    w.clock.advance(10);
    again->save(note("New"));
    titles.clear();
    for (const auto& summary : again->summaries()) titles.push_back(summary.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"New", "Third", "Second", "First"}));
    EXPECT_TRUE(fs::exists(w.store->indexFile()));
    EXPECT_EQ(readText(damaged), whole.substr(0, whole.size() / 2));
    EXPECT_TRUE(fs::exists(w.store->itemFile(theirs.id)));
    // Items that do not open stay counted after the index is written again,
    // until they open or are removed.
    EXPECT_EQ(again->listing().unopenedItems, 2);
    w.clock.advance(10);
    again->save(note("Later"));
    EXPECT_EQ(again->listing().unopenedItems, 2);
    writeText(damaged, whole);
    titles.clear();
    const ItemStore::Listing healed = again->listing();
    for (const auto& summary : healed.summaries) titles.push_back(summary.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Later", "New", "Damaged", "Third", "Second", "First"}));
    EXPECT_EQ(healed.unopenedItems, 1);
    ASSERT_TRUE(fs::remove(w.store->itemFile(theirs.id)));
    EXPECT_EQ(again->listing().unopenedItems, 0);

    // Declining the confirmation while the items are opened is not damage:
    // nothing is counted and nothing is written.
    ASSERT_TRUE(fs::remove(w.store->indexFile()));
    w.world.gate->answer = PresenceAnswer::cancel;
    try {
        again->listing();
        ADD_FAILURE() << "listed";
    } catch (const VaultCrypto::Failure& failure) {
        EXPECT_EQ(failure.kind(), VaultCrypto::Failure::Case::denied);
    }
    EXPECT_THROW(again->save(note("Refused")), VaultCrypto::Failure);
    EXPECT_FALSE(fs::exists(w.store->indexFile()));
}

// Any bytes in a record, item, attachment or index file give a failure value
// and leave the file as it was.
TEST(ItemStoreTest, MutatedFilesGiveFailureValues)
{
    StoreWorld w;
    VaultItem item = note("Fuzz");
    item.fields.push_back(field("n", FieldValue::number(2.5), Provenance{Provenance::ChipVerified{"A", kStart, "P"}}));
    w.store->save(item);
    const AttachmentRef ref = w.store->addAttachment(bytesOf("attachment"), "a", "text/plain");
    const fs::path files[] = {w.store->itemFile(item.id), w.store->attachmentFile(ref.id), w.store->indexFile()};
    std::string originals[3];
    for (int i = 0; i < 3; ++i) {
        originals[i] = readText(files[i]);
    }

    std::mt19937 random(20);
    for (int round = 0; round < 300; ++round) {
        const int which = round % 3;
        std::string text = originals[which];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.erase(at, 1 + random() % 8); break;
            case 2: text.insert(at, 1, "{}[]\",:0e-"[random() % 10]); break;
            default: text.resize(at); break;
            }
        }
        writeText(files[which], text);
        try {
            switch (which) {
            case 0: w.store->item(item.id); break;
            case 1: w.store->attachmentData(ref.id); break;
            default: w.store->summaries(); break;
            }
        } catch (const ItemStore::Failure&) {
        } catch (const MultiRecipient::Failure&) {
        } catch (const VaultCrypto::Failure&) {
        } catch (const std::exception& other) {
            ADD_FAILURE() << "round " << round << ": " << other.what();
        }
        EXPECT_EQ(readText(files[which]), text);
        writeText(files[which], originals[which]);
    }
    EXPECT_EQ(w.store->item(item.id).fields, item.fields);
}

} // namespace

} } // namespace
