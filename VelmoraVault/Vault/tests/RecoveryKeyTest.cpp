#include "VelmoraVault/Vault/RecoveryKey.h"

#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/MultiRecipient.h"
#include "VaultWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

using Case = RecoveryKey::Failure::Case;
const Date kCreated{1772357400}; // 2026-03-01T09:30:00Z
const std::string kPhrase = "abacus zoom abacus zoom abacus zoom abacus";
const std::string kLocator = "0123456789abcdef";

template <class F>
std::optional<Case> failureOf(F&& call)
{
    try {
        call();
    } catch (const RecoveryKey::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

std::size_t lineCount(const Bytes& header) { return static_cast<std::size_t>(std::count(header.begin(), header.end(), '\n')) + 1; }

// A version 1 kit as the older format wrote it: 310000 iterations and no
// associated data.
RecoveryKey::Envelope version1Kit(const RecoveryKey& key, const std::string& passphrase)
{
    RecoveryKey::Envelope envelope = key.makeKit(passphrase, kLocator, std::nullopt, kCreated);
    envelope.format = RecoveryKey::version1Format;
    envelope.kdf.iterations = RecoveryKey::version1Iterations;
    const Bytes salt = *base64DecodeEitherAlphabet(envelope.kdf.salt);
    const Bytes derived = RecoveryKey::deriveKey(passphrase, salt, RecoveryKey::version1Iterations);
    const std::string secret = "{\"signing\":\"" + base64URLString(key.signing().scalar()) + "\",\"wrapping\":\""
                               + base64URLString(key.wrapping().scalar()) + "\"}";
    const Bytes nonce(12, 7);
    envelope.iv = base64URLString(nonce);
    envelope.sealed = base64URLString(VaultCrypto::sealGCM(derived, nonce, bytesOf(secret), {}));
    return envelope;
}

class RecoveryKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        key = std::make_unique<RecoveryKey>(RecoveryKey::make(*Uuid::parse("6f9619ff-8b86-d011-b42d-00cf4fc964ff")));
        head = RecoveryKey::ListHead{3, Bytes(32, 0xAB)};
        withHead = std::make_unique<RecoveryKey::Envelope>(key->makeKit(kPhrase, kLocator, head, kCreated));
        withoutHead = std::make_unique<RecoveryKey::Envelope>(key->makeKit(kPhrase, kLocator, std::nullopt, kCreated));
    }
    static void TearDownTestSuite()
    {
        key.reset();
        withHead.reset();
        withoutHead.reset();
    }

    static void expectSameKey(const RecoveryKey& opened)
    {
        EXPECT_EQ(opened.signing().scalar(), key->signing().scalar());
        EXPECT_EQ(opened.wrapping().scalar(), key->wrapping().scalar());
        EXPECT_EQ(opened.entryID(), key->entryID());
    }

    static inline std::unique_ptr<RecoveryKey> key;
    static inline RecoveryKey::ListHead head;
    static inline std::unique_ptr<RecoveryKey::Envelope> withHead;
    static inline std::unique_ptr<RecoveryKey::Envelope> withoutHead;
};

TEST_F(RecoveryKeyTest, RoundTripAndFileForm)
{
    expectSameKey(RecoveryKey::openKit(*withHead, kPhrase));

    const RecoveryKey::Envelope& e = *withHead;
    EXPECT_EQ(e.format, "velmora.recovery/v2");
    EXPECT_EQ(e.locator, kLocator);
    EXPECT_EQ(e.entryID, "6f9619ff-8b86-d011-b42d-00cf4fc964ff");
    EXPECT_EQ(e.signingPublicKey.size(), 122u);
    EXPECT_EQ(e.wrappingPublicKey.size(), 122u);
    EXPECT_EQ(e.kdf, (RecoveryKey::Envelope::KDF{"PBKDF2", "SHA-256", 600000, e.kdf.salt}));
    EXPECT_EQ(e.kdf.salt.size(), 22u);
    EXPECT_EQ(e.iv.size(), 16u);
    EXPECT_EQ(e.sealed.size(), 174u);
    EXPECT_EQ(e.createdAt, "2026-03-01T09:30:00Z");
    EXPECT_EQ(e.headVersion, 3);
    EXPECT_EQ(e.headHash, base64URLString(Bytes(32, 0xAB)));

    // The sealed secret is the two scalars as compact sorted JSON: 114 bytes.
    const Bytes derived = RecoveryKey::deriveKey(kPhrase, *base64DecodeEitherAlphabet(e.kdf.salt), 600000);
    const Bytes secret = VaultCrypto::openGCM(derived, *base64DecodeEitherAlphabet(e.iv),
                                              *base64DecodeEitherAlphabet(e.sealed), RecoveryKey::authenticatedHeader(e));
    EXPECT_EQ(secret.size(), 114u);
    EXPECT_EQ(textOf(secret).substr(0, 12), "{\"signing\":\"");

    // Header: ten lines without a head, twelve with one; head keys are left
    // out of the file when absent.
    EXPECT_EQ(lineCount(RecoveryKey::authenticatedHeader(*withoutHead)), 10u);
    EXPECT_EQ(lineCount(RecoveryKey::authenticatedHeader(e)), 12u);
    const auto json = withoutHead->toJSON();
    EXPECT_FALSE(json.contains("head_version"));
    EXPECT_FALSE(json.contains("head_hash"));
    EXPECT_EQ(withHead->toJSON()["head_version"], 3);
    EXPECT_EQ(RecoveryKey::Envelope::fromFileBytes(e.fileBytes()), e);
    expectSameKey(RecoveryKey::openKit(*withoutHead, kPhrase));

    // Making again gives new salt, nonce and sealed value, the same publics.
    EXPECT_NE(withoutHead->kdf.salt, e.kdf.salt);
    EXPECT_NE(withoutHead->iv, e.iv);
    EXPECT_NE(withoutHead->sealed, e.sealed);
    EXPECT_EQ(withoutHead->signingPublicKey, e.signingPublicKey);
    EXPECT_EQ(withoutHead->wrappingPublicKey, e.wrappingPublicKey);
}

TEST_F(RecoveryKeyTest, PassphraseLengthCountsCharacters)
{
    EXPECT_EQ(failureOf([] { key->makeKit("123456789", kLocator, std::nullopt, kCreated); }), Case::passphraseTooShort);
    // Nine characters written with combining accents are still nine.
    std::string accented;
    for (int i = 0; i < 9; ++i) accented += "e\u0301";
    EXPECT_EQ(failureOf([&] { key->makeKit(accented, kLocator, std::nullopt, kCreated); }), Case::passphraseTooShort);
    const auto ten = key->makeKit("1234567890", kLocator, std::nullopt, kCreated);
    // Opening applies no minimum: a short wrong passphrase fails at the seal.
    EXPECT_EQ(failureOf([&] { RecoveryKey::openKit(ten, "x"); }), Case::wrongPassphrase);
    expectSameKey(RecoveryKey::openKit(ten, "1234567890"));
}

TEST_F(RecoveryKeyTest, EditsToTheHeaderOrTheSealFailAsWrongPassphrase)
{
    using Edit = std::function<void(RecoveryKey::Envelope&)>;
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"locator", [](auto& e) { e.locator = "fedcba9876543210"; }},
        {"created_at", [](auto& e) { e.createdAt = "2026-03-01T09:30:01Z"; }},
        {"head_version", [](auto& e) { e.headVersion = 4; }},
        {"head_hash", [](auto& e) { e.headHash = base64URLString(Bytes(32, 0xAC)); }},
        {"head removed", [](auto& e) { e.headVersion.reset(); e.headHash.reset(); }},
        {"signing key of a version 2 kit", [](auto& e) { e.signingPublicKey = e.wrappingPublicKey; }},
        {"upper-case entry id of a version 2 kit", [](auto& e) { e.entryID = "6F9619FF-8B86-D011-B42D-00CF4FC964FF"; }},
        {"salt padded", [](auto& e) { e.kdf.salt += "=="; }},
        {"iv of another length", [](auto& e) { e.iv = "AAAAAAAAAAA"; }},
    };
    for (const auto& [name, edit] : edits) {
        RecoveryKey::Envelope e = *withHead;
        edit(e);
        EXPECT_EQ(failureOf([&] { RecoveryKey::openKit(e, kPhrase); }), Case::wrongPassphrase) << name;
    }
    EXPECT_EQ(failureOf([] { RecoveryKey::openKit(*withHead, kPhrase + " "); }), Case::wrongPassphrase);
}

TEST_F(RecoveryKeyTest, OpeningWithTheDerivedKeyMakesEveryOtherCheck)
{
    const Bytes derived = RecoveryKey::deriveKey(kPhrase, *base64DecodeEitherAlphabet(withHead->kdf.salt),
                                                 RecoveryKey::currentIterations);
    expectSameKey(RecoveryKey::openSealed(*withHead, derived));
    EXPECT_EQ(failureOf([] { RecoveryKey::openSealed(*withHead, Bytes(32, 0)); }), Case::wrongPassphrase);
    RecoveryKey::Envelope edited = *withHead;
    edited.locator = "fedcba9876543210";
    EXPECT_EQ(failureOf([&] { RecoveryKey::openSealed(edited, derived); }), Case::wrongPassphrase)
        << "the header stays bound";
    edited = *withHead;
    edited.kdf.iterations = 1;
    EXPECT_EQ(failureOf([&] { RecoveryKey::openSealed(edited, derived); }), Case::weakKeyDerivation);
}

TEST_F(RecoveryKeyTest, ByteStringsReadInEitherBase64Form)
{
    // "iv" and "sealed" are not in the header: padding and the standard
    // alphabet read the same bytes.
    RecoveryKey::Envelope e = *withHead;
    e.sealed = base64String(*base64DecodeEitherAlphabet(e.sealed));
    e.iv = base64String(*base64DecodeEitherAlphabet(e.iv)) + "";
    ASSERT_NE(e.sealed, withHead->sealed);
    EXPECT_EQ(e.sealed.back(), '=');
    expectSameKey(RecoveryKey::openKit(e, kPhrase));
}

TEST_F(RecoveryKeyTest, StructuralFailures)
{
    using Edit = std::function<void(RecoveryKey::Envelope&)>;
    const std::vector<std::tuple<const char*, Edit, Case>> cases = {
        {"unknown format", [](auto& e) { e.format = "velmora.recovery/v3"; }, Case::notAVelmoraRecovery},
        {"v2 at the v1 count", [](auto& e) { e.kdf.iterations = 310000; }, Case::weakKeyDerivation},
        {"v1 at the v2 count", [](auto& e) { e.format = "velmora.recovery/v1"; }, Case::weakKeyDerivation},
        {"another function", [](auto& e) { e.kdf.name = "PBKDF1"; }, Case::weakKeyDerivation},
        {"another hash", [](auto& e) { e.kdf.hash = "SHA-1"; }, Case::weakKeyDerivation},
        {"salt not base64", [](auto& e) { e.kdf.salt = "!!!!"; }, Case::malformed},
        {"salt of 15 bytes", [](auto& e) { e.kdf.salt = base64URLString(Bytes(15, 1)); }, Case::malformed},
        {"sealed of 16 bytes", [](auto& e) { e.sealed = base64URLString(Bytes(16, 1)); }, Case::malformed},
        {"iv not base64", [](auto& e) { e.iv = "A"; }, Case::malformed},
        {"entry id not a UUID", [](auto& e) { e.entryID = "recovery"; }, Case::malformed},
    };
    for (const auto& [name, edit, expected] : cases) {
        RecoveryKey::Envelope e = *withHead;
        edit(e);
        EXPECT_EQ(failureOf([&] { RecoveryKey::openKit(e, kPhrase); }), expected) << name;
    }
    // Files that are not envelopes.
    for (const char* text : {"", "[]", "{\"format\":1}", "{\"format\":\"velmora.recovery/v2\"}"}) {
        EXPECT_EQ(failureOf([&] { RecoveryKey::Envelope::fromFileBytes(bytesOf(text)); }), Case::malformed) << text;
    }
}

TEST_F(RecoveryKeyTest, Version1KitsStillOpen)
{
    const RecoveryKey::Envelope v1 = version1Kit(*key, kPhrase);
    expectSameKey(RecoveryKey::openKit(v1, kPhrase));

    // Nothing binds the plain fields of version 1: an upper-case id opens,
    // a replaced public key is caught by comparing it with the secret.
    RecoveryKey::Envelope upper = v1;
    upper.entryID = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
    EXPECT_EQ(RecoveryKey::openKit(upper, kPhrase).entryID(), key->entryID());
    RecoveryKey::Envelope replaced = v1;
    replaced.signingPublicKey = base64URLString(RecoveryKey::make(Uuid::random()).signingPublicKeyDER());
    EXPECT_EQ(failureOf([&] { RecoveryKey::openKit(replaced, kPhrase); }), Case::malformed);
}

TEST(RecoveryKeyDerivation, KnownAnswerAndBounds)
{
    EXPECT_EQ(hexString(RecoveryKey::deriveKey("passwd", bytesOf("salt"), 1)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // The passphrase's bytes exactly: no normalisation.
    EXPECT_NE(RecoveryKey::deriveKey("\u00e9", bytesOf("salt"), 1), RecoveryKey::deriveKey("e\u0301", bytesOf("salt"), 1));
    for (const std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4294967296}}) {
        EXPECT_EQ(failureOf([&] { RecoveryKey::deriveKey("passwd", bytesOf("salt"), count); }), Case::weakKeyDerivation)
            << count;
    }
}

TEST(RecoveryKeyRecords, EntryDeviceKeyAndKeyReference)
{
    test::VaultWorld world;
    const RecoveryKey key = RecoveryKey::make(Uuid::random());
    // The signing key can be written by x alone: y is the smaller root.
    const Bytes point = key.signing().publicKeyX963();
    EXPECT_LT(point[33], 0x80);

    const RosterEntry entry = key.rosterEntry(" Recovery\tkit\n", kCreated);
    EXPECT_EQ(entry.label, "Recovery kit");
    EXPECT_EQ(entry.kind, RosterEntry::Kind::recovery);
    EXPECT_EQ(entry.id, key.entryID());
    EXPECT_EQ(entry.publicKey, key.signingPublicKeyDER());
    EXPECT_EQ(entry.addedAt, kCreated);

    const SignedDeviceKey published = key.signedDeviceKey(kCreated);
    EXPECT_EQ(published.key.id, key.entryID());
    EXPECT_EQ(published.key.wrappingKey, key.wrappingPublicKeyDER());
    EXPECT_TRUE(published.verify());
    EXPECT_TRUE(published.wireSignature().has_value()) << "stored as DER";

    // Data sealed for the kit opens with its key reference.
    const auto sealed = MultiRecipient::seal(bytesOf("details"), {key.wrappingPublicKeyDER()}, kCreated);
    EXPECT_EQ(MultiRecipient::open(sealed, key.wrappingPublicKeyDER(), key.wrappingKeyReference()), bytesOf("details"));
}

TEST_F(RecoveryKeyTest, StandingAgainstAList)
{
    const auto entry = key->rosterEntry("Recovery kit", kCreated);
    const auto stateWith = [](std::vector<RosterEntry> entries) {
        RosterState state;
        state.head.version = 1;
        state.head.locator = kLocator;
        state.head.entries = std::move(entries);
        state.chain = {SignedRoster{state.head, {}, {}}};
        return state;
    };
    const RosterState listed = stateWith({entry});
    const RosterEntry otherKey(entry.id, RosterEntry::Kind::recovery, RecoveryKey::make(entry.id).signingPublicKeyDER(),
                               "Recovery kit", kCreated);
    const RosterEntry otherKind(entry.id, RosterEntry::Kind::device, entry.publicKey, "Recovery kit", kCreated);

    using S = RecoveryKey::Standing;
    EXPECT_EQ(RecoveryKey::standing(*withoutHead, listed), S::onList);
    EXPECT_EQ(RecoveryKey::standing(*withoutHead, stateWith({otherKey})), S::replaced);
    EXPECT_EQ(RecoveryKey::standing(*withoutHead, stateWith({otherKind})), S::replaced);

    RecoveryKey::Envelope pinned = *withoutHead;
    pinned.headVersion = 1;
    pinned.headHash = base64URLString(listed.chain[0].roster.hash());
    EXPECT_EQ(RecoveryKey::standing(pinned, listed), S::onList);
    for (const std::int64_t version : {std::int64_t{0}, std::int64_t{2}}) {
        RecoveryKey::Envelope e = pinned;
        e.headVersion = version;
        EXPECT_EQ(RecoveryKey::standing(e, listed), S::headMissing) << version;
    }
    pinned.headHash = base64URLString(Bytes(32, 0));
    EXPECT_EQ(RecoveryKey::standing(pinned, listed), S::headMissing);
}

TEST(RecoveryKeyFiles, CloudFoldersByPath)
{
    EXPECT_TRUE(RecoveryKey::isInCloudFolder("/home/a/Library/Mobile Documents/kit.velmorakit"));
    EXPECT_TRUE(RecoveryKey::isInCloudFolder("/x/com~apple~CloudDocs/kit"));
    EXPECT_FALSE(RecoveryKey::isInCloudFolder("/home/a/Documents/kit"));
}

} // namespace

} } // namespace
