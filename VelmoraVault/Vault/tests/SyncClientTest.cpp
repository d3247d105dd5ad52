/*
 * Checks how SyncClient signs and sends requests and reads the answers, with FakeDirectory in the
 * server's place. Tests that need a server build a ClientWorld, script a reply for a method and
 * path, call the client, then inspect the result, the failure or the logged request. Signatures
 * cover the bytes of statementBytes(), a JSON array of strings, so the quoting tested first
 * underlies the later signature checks. The provenance tests take the receiving side and ask
 * RelayProvenance::verify() whether a signer on a ChainBuilder roster may vouch for a blob.
 */
#include "VelmoraVault/Vault/SyncClient.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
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
using nlohmann::json;

namespace {

const Date kNow{1767225600}; // 2026-01-01T00:00:00Z
const std::string kLocator = "00112233445566ff";

// The signer holds its own copy of the key, so it outlives the argument. It gives DER because the
// client expects that from a signer and itself converts it to the 64-byte r||s sent on the wire.
SyncClient::Signer signerOf(const test::TestKey& key)
{
    return [key](const Bytes& message) { return key.signDER(message); };
}

// An empty result means nothing was thrown, and it compares unequal to any expected failure, so a
// call that wrongly succeeds is caught too. Exceptions of other types pass through and fail the
// test.
template <class F>
std::optional<SyncClient::Failure> clientFailureOf(F&& call)
{
    try {
        call();
    } catch (const SyncClient::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Members are built in declaration order, so client must stay last: its initialiser reads fake,
// key and clock. The session test relies on a client seeing later changes to clock, so clock has
// to outlive the clients that use it.
class ClientWorld {
public:
    ClientWorld() : client(*Url::parse(fake.baseText()), kLocator, key.publicKeyDER(), signerOf(key), VelmoraHTTP::session(), clock) {}

    std::string blobsPath() const { return "/api/marks/" + kLocator + "/blobs"; }

    FakeDirectory fake;
    FixedClock clock{kNow};
    test::TestKey key = test::TestKey::generate();
    SyncClient client;
};

ItemStore::Record smallRecord(const Uuid& id, std::int64_t version)
{
    ItemStore::Record record;
    record.id = id;
    record.version = version;
    record.updatedAt = kNow;
    record.sealed.ciphertext = Bytes(40, 0x2F); // base64 with "/" in it
    record.sealed.sealedAt = kNow;
    return record;
}

TEST(SyncClientTest, StatementTextQuoting)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"\t\n\r", R"("\t\n\r")"},
        {"\f", R"("\u000c")"},
        {std::string(1, '\0') + "\x1f", R"("\u0000\u001f")"},
        {"a/b", R"("a/b")"},
        {"\x7f\u00e9\u2028", "\"\x7f\u00e9\u2028\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(SyncClient::quote(text), quoted) << quoted;
    EXPECT_EQ(textOf(SyncClient::statementBytes({"velmora/blob/v1", "x y", ""})), R"(["velmora/blob/v1","x y",""])");
    EXPECT_EQ(textOf(SyncClient::statementBytes({})), "[]");
}

TEST(SyncClientTest, ASignedReadCarriesTheWholeSecondItSigned)
{
    ClientWorld w;
    // The fraction is cut off, not rounded: 1767225600.9 is sent as 1767225600, where rounding
    // would give 1767225601. The signed text must hold the same second as the at parameter, or a
    // receiver could not rebuild the statement.
    const std::string query = w.client.readQuery(Date{1767225600.9});
    const std::string prefix = "at=1767225600&sig=";
    ASSERT_EQ(query.substr(0, prefix.size()), prefix);
    const Bytes signature = *base64URLDecodeStrict(query.substr(prefix.size()));
    EXPECT_EQ(signature.size(), 64u) << "raw r||s on the wire";
    const Bytes statement = bytesOf(R"(["velmora/blob-read/v1","00112233445566ff","1767225600"])");
    EXPECT_TRUE(verifyP256(w.key.publicKeyDER(), signature, statement, SignatureForm::rawWhen64Bytes));

    // The listing is read with that query in place of any other.
    w.fake.script("GET", w.blobsPath(), Reply::json(200, {{"blobs", json::array()}}));
    w.clock.set(Date{1767225600.9});
    EXPECT_TRUE(w.client.listBlobs().empty());
    const auto sent = w.fake.requestsTo(w.blobsPath());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("at"), "1767225600");
    EXPECT_TRUE(sent[0].param("sig").has_value());
}

TEST(SyncClientTest, AnswersAndRefusals)
{
    ClientWorld w;
    const Uuid id = Uuid::random();
    const std::string blobPath = w.blobsPath() + "/" + id.lowerText();

    // An empty 200 answer: a push succeeds, a listing is malformed, a fetch
    // gives nothing.
    w.fake.script("POST", blobPath, Reply::text(200, ""));
    EXPECT_NO_THROW(w.client.pushRecord(smallRecord(id, 1), kNow));
    w.fake.script("GET", w.blobsPath(), Reply::text(200, ""));
    EXPECT_EQ(clientFailureOf([&] { w.client.listBlobs(); }), SyncClient::Failure::malformed());
    w.fake.script("GET", blobPath, Reply::text(200, ""));
    EXPECT_FALSE(w.client.fetchBlob(id));

    struct Case {
        const char* name;
        Reply reply;
        SyncClient::Failure expected;
    };
    // The detail is the error member if it is a string, else a string reason, else empty. So the
    // number 7 beside "too old" gives "too old", while "version-conflict" wins over the reason
    // "r". A body that is no JSON object still reports its status.
    const Case cases[] = {
        {"an array body", Reply::json(500, json::array({"error"})), SyncClient::Failure::badResponse(500, "")},
        {"an error text", Reply::json(409, {{"error", "version-conflict"}, {"reason", "r"}}),
         SyncClient::Failure::badResponse(409, "version-conflict")},
        {"an error number and a reason", Reply::json(400, {{"error", 7}, {"reason", "too old"}}),
         SyncClient::Failure::badResponse(400, "too old")},
        {"not JSON", Reply::text(502, "<html>"), SyncClient::Failure::badResponse(502, "")},
    };
    for (const Case& c : cases) {
        w.fake.script("POST", blobPath, c.reply);
        EXPECT_EQ(clientFailureOf([&] { w.client.pushRecord(smallRecord(id, 1), kNow); }), c.expected) << c.name;
    }
    // A list with an element that is not an object is malformed as a whole.
    w.fake.script("GET", w.blobsPath(), Reply::json(200, {{"blobs", json::array({1})}}));
    EXPECT_EQ(clientFailureOf([&] { w.client.listBlobs(); }), SyncClient::Failure::malformed());
}

// Five elements go in and two come out, in order. An object with an unusable id, version or
// timestamp is dropped alone, whereas an element that is not an object fails the whole listing.
TEST(SyncClientTest, ListingElements)
{
    ClientWorld w;
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random();
    const json provenance = {{"signature", base64URLString(Bytes(64, 1))},
                             {"signed_by", base64URLString(w.key.publicKeyDER())},
                             {"content_hash", "hash"},
                             {"signed_by_entry", "entry"},
                             {"roster_version", 2}};
    // An upper-case id is accepted although the client writes ids in lower case. The number 1
    // counts as deleted; the text "yes" further down does not, yet its element is kept.
    json first = {{"id", a.upperText()}, {"version", 3}, {"updated_at", "2026-01-01T00:00:00.250Z"}, {"deleted", 1}};
    first.update(provenance);
    // The second element is dropped because its timestamp lacks a fraction of a second, the fourth
    // for its id, and the fifth because 4.5 is not a whole version.
    const json list = json::array({
        first,
        {{"id", b.lowerText()}, {"version", 1}, {"updated_at", "2026-01-01T00:00:00Z"}},
        {{"id", c.lowerText()}, {"version", 2}, {"updated_at", "2026-01-01T00:00:01.000Z"}, {"deleted", "yes"}},
        {{"id", "not-a-uuid"}, {"version", 2}, {"updated_at", "2026-01-01T00:00:01.000Z"}},
        {{"id", d.lowerText()}, {"version", 4.5}, {"updated_at", "2026-01-01T00:00:01.000Z"}},
    });
    w.fake.script("GET", w.blobsPath(), Reply::json(200, {{"blobs", list}}));
    const auto listed = w.client.listBlobs();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, a);
    EXPECT_TRUE(listed[0].deleted);
    EXPECT_EQ(listed[0].updatedAt, Date{1767225600.25});
    ASSERT_TRUE(listed[0].provenance);
    // The timestamp is kept as received text because that text is part of the signed statement;
    // another spelling of the same instant would not verify. Listing does not check the signature:
    // 64 bytes of 1 pass through here.
    EXPECT_EQ(listed[0].provenance->updatedAt, "2026-01-01T00:00:00.250Z");
    EXPECT_EQ(listed[0].provenance->rosterVersion, 2);
    EXPECT_EQ(listed[0].provenance->signedByEntry, "entry");
    EXPECT_EQ(listed[0].provenance->version, 3);
    EXPECT_EQ(listed[1].id, c);
    EXPECT_FALSE(listed[1].deleted);
    EXPECT_FALSE(listed[1].provenance) << "no signature, no provenance";
}

TEST(SyncClientTest, WritesAreSignedStatements)
{
    ClientWorld w;
    const Uuid id = Uuid::random();
    const std::string blobPath = w.blobsPath() + "/" + id.lowerText();
    w.fake.script("POST", blobPath, Reply::json(201, {{"status", "ok"}}));

    const ItemStore::Record record = smallRecord(id, 7);
    // The date argument is what is sent and signed: it becomes .500Z although the record's own
    // updatedAt is kNow.
    w.client.pushRecord(record, Date{1767225600.5});
    w.client.pushTombstone(ItemStore::Tombstone{id, 8, kNow}, kNow);
    const auto sent = w.fake.requestsTo(blobPath);
    ASSERT_EQ(sent.size(), 2u);

    const json push = sent[0].json();
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(push["version"], 7);
    EXPECT_EQ(push["updated_at"], "2026-01-01T00:00:00.500Z");
    EXPECT_EQ(push["record"], SyncClient::recordText(record));
    EXPECT_FALSE(push.contains("content_hash"));
    EXPECT_EQ(push["signed_by"], base64URLString(w.key.publicKeyDER()));
    // The hash is taken over the record text exactly as it travels, so a receiver can compute it
    // from the body, which does not carry it separately. SHA-256 gives 32 bytes, or 43 base64url
    // characters without padding.
    const std::string hash = base64URLString(sha256(push["record"].get<std::string>()));
    EXPECT_EQ(hash.size(), 43u);
    const Bytes statement = SyncClient::statementBytes(
        {"velmora/blob/v1", kLocator, id.lowerText(), "7", hash, "2026-01-01T00:00:00.500Z"});
    EXPECT_TRUE(verifyP256(w.key.publicKeyDER(), *base64URLDecodeStrict(push["signature"].get<std::string>()),
                           statement, SignatureForm::rawWhen64Bytes));

    const json deletion = sent[1].json();
    EXPECT_EQ(deletion["deleted"], true);
    EXPECT_FALSE(deletion.contains("record"));
    // A deletion has no record to hash, so "-" fills that position and the statement keeps its six
    // parts. Whole seconds are still written with .000.
    const Bytes deleted = SyncClient::statementBytes(
        {"velmora/blob/v1", kLocator, id.lowerText(), "8", "-", "2026-01-01T00:00:00.000Z"});
    EXPECT_TRUE(verifyP256(w.key.publicKeyDER(), *base64URLDecodeStrict(deletion["signature"].get<std::string>()),
                           deleted, SignatureForm::rawWhen64Bytes));

    // A signer that gives raw r||s is refused before anything is sent.
    SyncClient raw(*Url::parse(w.fake.baseText()), kLocator, w.key.publicKeyDER(),
                   [key = w.key](const Bytes& m) { return key.signRaw(m); }, VelmoraHTTP::session(), w.clock);
    // The two earlier posts are still in the log, so it must be cleared before an empty log can
    // prove that neither call below sent anything.
    w.fake.clearLog();
    EXPECT_EQ(clientFailureOf([&] { raw.pushRecord(record, kNow); }), SyncClient::Failure::notSigned());
    EXPECT_EQ(clientFailureOf([&] { raw.listBlobs(); }), SyncClient::Failure::notSigned());
    EXPECT_TRUE(w.fake.requests().empty());
}

TEST(SyncClientTest, DeviceKeysThroughTheRelay)
{
    ClientWorld w;
    velmora::testing::installKeysAndRotations(w.fake);
    velmora::testing::installRelay(w.fake);
    const test::TestKey wrapping = test::TestKey::generate();
    DeviceKey key{Uuid::random(), w.key.publicKeyDER(), wrapping.publicKeyDER(), Date{1767225600.25}};
    const SignedDeviceKey published{key, w.key.signDER(key.canonicalBytes())};
    w.client.publishDeviceKey(published);

    const auto keys = w.client.deviceKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, published.key);
    EXPECT_TRUE(keys[0].verify());
    // A signature that is not DER is refused before the request.
    EXPECT_EQ(clientFailureOf([&] { w.client.publishDeviceKey(SignedDeviceKey{key, Bytes(64, 1)}); }),
              SyncClient::Failure::notSigned());
}

// The session lists the kinds of statement it may sign. One session signs a read and then a write
// here, so a single use does not spend it.
TEST(SyncClientTest, SigningThroughASession)
{
    ClientWorld w;
    w.fake.script("GET", w.blobsPath(), Reply::json(200, {{"blobs", json::array()}}));
    const Uuid id = Uuid::random();
    w.fake.script("POST", w.blobsPath() + "/" + id.lowerText(), Reply::json(200, json::object()));
    auto key = std::make_shared<SoftwareSessionKey>(SoftwareSessionKey::generate());

    auto both = std::make_shared<SigningSession>("Sync your details", std::set<SignedKind>{SignedKind::read, SignedKind::relay},
                                                 std::nullopt, kNow);
    const SyncClient client = SyncClient::overSession(*Url::parse(w.fake.baseText()), kLocator, key, both,
                                                      VelmoraHTTP::session(), w.clock);
    EXPECT_EQ(client.signingKeySPKI(), key->publicSPKI());
    EXPECT_NO_THROW(client.listBlobs());
    EXPECT_NO_THROW(client.pushRecord(smallRecord(id, 1), kNow));

    // Reads are signed as "read", everything else as "relay".
    auto relayOnly = std::make_shared<SigningSession>("Sync your details", std::set<SignedKind>{SignedKind::relay},
                                                      std::nullopt, kNow);
    const SyncClient writer = SyncClient::overSession(*Url::parse(w.fake.baseText()), kLocator, key, relayOnly,
                                                      VelmoraHTTP::session(), w.clock);
    EXPECT_NO_THROW(writer.pushRecord(smallRecord(id, 1), kNow));
    // The refusal arrives as SigningSession::Failure, not as the client's own failure type, so
    // callers must handle both. ADD_FAILURE is reached only when the call returns normally.
    try {
        writer.listBlobs();
        ADD_FAILURE() << "a read was signed in a session that allows none";
    } catch (const SigningSession::Failure& failure) {
        EXPECT_EQ(failure, SigningSession::Failure::notDeclared(SignedKind::read));
    }
    // An expired session fails the same way, unchanged.
    w.clock.advance(121);
    try {
        client.listBlobs();
        ADD_FAILURE() << "an expired session signed";
    } catch (const SigningSession::Failure& failure) {
        EXPECT_EQ(failure.kind(), SigningSession::Failure::Case::expired);
    }
}

// Who may vouch for a relayed blob.
class RelayProvenanceTest : public ::testing::Test {
protected:
    // Each add() makes a roster version: the first device alone is 1, the phone joins in 2 and the
    // recovery kit in 3. The version numbers used below depend on this order.
    RelayProvenanceTest()
    {
        phone = chain.add(RosterEntry::Kind::device, "Phone", chain.firstDevice());
        kit = chain.add(RosterEntry::Kind::recovery, "Recovery kit", chain.firstDevice());
    }

    // Builds a provenance correctly signed by the given key, so a refusal comes from who signed or
    // from what the test varies. The roster number is not in the signed statement; a hash of "-"
    // leaves contentHash empty, as for a deletion.
    RelayProvenance signedBy(const test::TestKey& key, const std::string& hash, std::optional<std::int64_t> rosterVersion)
    {
        RelayProvenance p;
        p.id = id;
        p.version = 4;
        p.updatedAt = "2026-01-01T00:00:00.000Z";
        p.contentHash = hash == "-" ? std::nullopt : std::optional<std::string>(hash);
        p.signedBy = key.publicKeyDER();
        p.rosterVersion = rosterVersion;
        p.signature = key.signRaw(SyncClient::statementBytes(
            {"velmora/blob/v1", chain.locator(), id.lowerText(), "4", hash, p.updatedAt}));
        return p;
    }

    test::ChainBuilder chain;
    Uuid phone;
    Uuid kit;
    Uuid id = Uuid::random();
};

// The signature must match the statement rebuilt for the given locator, and the signer must be a
// device in the newest roster version. The expected hash and the roster number are optional, but a
// wrong one is refused: with three versions, 0 and 4 lie just outside the range.
TEST_F(RelayProvenanceTest, OnlyADeviceOfTheHeadVouches)
{
    const auto& mac = chain.firstDevice();
    const std::string hash = base64URLString(sha256(std::string_view("record")));
    const auto& versions = chain.chain();

    EXPECT_TRUE(signedBy(mac, hash, std::nullopt).verify(chain.locator(), hash, false, versions));
    EXPECT_TRUE(signedBy(mac, hash, 3).verify(chain.locator(), hash, false, versions));
    // Without an expected hash, the carried one is what was signed.
    EXPECT_TRUE(signedBy(mac, hash, std::nullopt).verify(chain.locator(), std::nullopt, false, versions));
    // A record whose carried hash differs from the expected one does not
    // verify, however good its signature.
    EXPECT_FALSE(signedBy(mac, hash, std::nullopt).verify(chain.locator(), "other", false, versions));
    // A deletion is signed over "-" whatever hash it carries.
    RelayProvenance deletion = signedBy(mac, "-", std::nullopt);
    deletion.contentHash = "anything";
    EXPECT_TRUE(deletion.verify(chain.locator(), std::nullopt, true, versions));
    EXPECT_FALSE(deletion.verify("ffffffffffffffff", std::nullopt, true, versions));

    // The relay's roster number must lie within the chain.
    for (const std::int64_t version : {std::int64_t{0}, std::int64_t{4}}) {
        EXPECT_FALSE(signedBy(mac, hash, version).verify(chain.locator(), hash, false, versions)) << version;
    }
    // A recovery entry never vouches, nor does a stranger.
    EXPECT_FALSE(signedBy(chain.keyOf(kit), hash, std::nullopt).verify(chain.locator(), hash, false, versions));
    EXPECT_FALSE(signedBy(test::TestKey::generate(), hash, std::nullopt).verify(chain.locator(), hash, false, versions));
}

// Having been on the roster once is not enough. The phone is accepted while the head still holds
// it; after the removal the same claim fails with roster number 2, with no number, and for a
// deletion.
TEST_F(RelayProvenanceTest, ARemovedDeviceNoLongerVouches)
{
    const std::string hash = base64URLString(sha256(std::string_view("record")));
    const test::TestKey phoneKey = chain.keyOf(phone);
    EXPECT_TRUE(signedBy(phoneKey, hash, 2).verify(chain.locator(), hash, false, chain.chain()));
    chain.remove(phone, chain.firstDevice());
    // The relay's unsigned roster number must not reach back to a version
    // that still held the device.
    for (const std::optional<std::int64_t> version : {std::optional<std::int64_t>{2}, std::optional<std::int64_t>{}}) {
        EXPECT_FALSE(signedBy(phoneKey, hash, version).verify(chain.locator(), hash, false, chain.chain()));
    }
    EXPECT_FALSE(signedBy(phoneKey, "-", 2).verify(chain.locator(), std::nullopt, true, chain.chain()));
}

} // namespace

} } // namespace
