/*
 * Exercises the VaultCrypto functions that wrap a content key for this device's wrapping key and
 * seal data under it. A VaultWorld must exist before they are called: its store holds the wrapping
 * key and its gate answers the presence prompts, and both can be made to fail. Tests make the key,
 * wrap or seal with it, then change an input or an answer and check which failure case comes back.
 */
#include "VelmoraVault/Vault/VaultCrypto.h"

#include "VelmoraVault/Vault/VaultJson.h"
#include "VaultWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

using Case = VaultCrypto::Failure::Case;

// Keeps just the kind of the failure. An empty result means nothing was thrown, so it never equals
// an expected case.
template <class F>
std::optional<Case> failureOf(F&& call)
{
    try {
        call();
    } catch (const VaultCrypto::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

const Bytes kContentKey(32, 0x5A);

// The wrapping key is stored under this tag, so a key saved under a different one would no longer
// be found.
TEST(VaultCryptoTest, ConstantsAreTheStoredOnes)
{
    EXPECT_EQ(VaultCrypto::wrappingTag().size(), 28u);
    EXPECT_EQ(VaultCrypto::wrapInfo(), bytesOf("velmora.vault.wrap.v1"));
}

TEST(VaultCryptoTest, WrappingKeyIsMadeOnceWithPresenceFlagsAndDeletedIdempotently)
{
    test::VaultWorld world;
    const auto first = VaultCrypto::wrappingKey();
    const auto second = VaultCrypto::wrappingKey();
    EXPECT_EQ(first.key, second.key);
    const auto attributes = world.store->attributes(VaultCrypto::wrappingTag());
    ASSERT_TRUE(attributes.access);
    // The whole flag word is compared, so an extra flag fails the test just as a missing one does.
    EXPECT_EQ(attributes.access->flags, 0x40000001u);

    VaultCrypto::deleteWrappingKey();
    // The second call finds no key and must still succeed. The key made afterwards is a new one,
    // not the old one restored.
    VaultCrypto::deleteWrappingKey();
    EXPECT_FALSE(VaultCrypto::wrappingKey().key == first.key);
}

TEST(VaultCryptoTest, LookupFailures)
{
    test::VaultWorld world;
    world.store->failNext(KeyStore::Operation::find, Keychain::userCanceled);
    EXPECT_EQ(failureOf([] { VaultCrypto::wrappingKey(); }), Case::denied);
    world.store->failNext(KeyStore::Operation::find, Keychain::interactionNotAllowed);
    EXPECT_EQ(failureOf([] { VaultCrypto::wrappingKey(); }), Case::keychain);
    world.store->failNext(KeyStore::Operation::remove, Keychain::io);
    EXPECT_EQ(failureOf([] { VaultCrypto::deleteWrappingKey(); }), Case::keychain);
    // Comes last because this setting stays in force, while failNext() concerns one coming
    // operation. No key has been stored by now, so there is none to return.
    world.store->setSecureEnclaveAvailable(false);
    EXPECT_EQ(failureOf([] { VaultCrypto::wrappingKey(); }), Case::enclaveUnavailable);
}

TEST(VaultCryptoTest, WrapsDifferUnwrapAlikeAndEachAsksForPresence)
{
    test::VaultWorld world;
    const auto key = VaultCrypto::wrappingKey();
    const auto a = VaultCrypto::wrapForOwnKey(kContentKey, key);
    const auto b = VaultCrypto::wrapForOwnKey(kContentKey, key);
    EXPECT_EQ(a.ephemeralPublicKey.size(), 65u);
    EXPECT_EQ(a.nonce.size(), 12u);
    EXPECT_EQ(a.ciphertext.size(), 32u);
    EXPECT_EQ(a.tag.size(), 16u);
    EXPECT_NE(a.ephemeralPublicKey, b.ephemeralPublicKey);
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    const int before = world.gate->asked;
    EXPECT_EQ(VaultCrypto::unwrap(a, key), kContentKey);
    EXPECT_EQ(VaultCrypto::unwrap(b, key), kContentKey);
    // Two unwraps with a plain key ask twice. With the shared context below, the first unwrap asks
    // and the second reuses the answer, so the total rises by one, to before + 3.
    EXPECT_EQ(world.gate->asked, before + 2);

    // A context that holds a recent confirmation covers the next agreement.
    auto context = std::make_shared<AuthContext>("Open your details", 10);
    const auto covered = VaultCrypto::wrappingKey(context);
    VaultCrypto::unwrap(a, covered);
    VaultCrypto::unwrap(a, covered);
    EXPECT_EQ(world.gate->asked, before + 3);
}

TEST(VaultCryptoTest, CancelledPresenceIsDenied)
{
    test::VaultWorld world;
    const auto key = VaultCrypto::wrappingKey();
    const auto wrapped = VaultCrypto::wrapForOwnKey(kContentKey, key);
    world.gate->answer = PresenceAnswer::cancel;
    EXPECT_EQ(failureOf([&] { VaultCrypto::unwrap(wrapped, key); }), Case::denied);
    world.gate->answer = PresenceAnswer::unavailable;
    EXPECT_EQ(failureOf([&] { VaultCrypto::unwrap(wrapped, key); }), Case::underlying);
}

// Malformed input, such as a wrong length or a point off the curve, is told apart from well-formed
// input that fails authentication, which is corrupt. Flipping a bit of byte 10 alters the x
// coordinate, so the point leaves the curve.
TEST(VaultCryptoTest, ParameterErrorsAreNotCorrupt)
{
    test::VaultWorld world;
    const auto key = VaultCrypto::wrappingKey();
    const auto good = VaultCrypto::wrapForOwnKey(kContentKey, key);
    const struct {
        const char* why;
        std::function<void(VaultCrypto::WrappedKey&)> change;
        Case expected;
    } cases[] = {
        {"11-byte nonce", [](auto& w) { w.nonce.resize(11); }, Case::invalidParameter},
        {"15-byte tag", [](auto& w) { w.tag.resize(15); }, Case::invalidParameter},
        {"one-time key off the curve", [](auto& w) { w.ephemeralPublicKey[10] ^= 1; }, Case::invalidParameter},
        {"empty one-time key", [](auto& w) { w.ephemeralPublicKey.clear(); }, Case::invalidParameter},
        {"one ciphertext byte changed", [](auto& w) { w.ciphertext[0] ^= 1; }, Case::corrupt},
        {"one tag byte changed", [](auto& w) { w.tag[15] ^= 0x80; }, Case::corrupt},
        {"one nonce byte changed", [](auto& w) { w.nonce[0] ^= 1; }, Case::corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto wrapped = good;
        c.change(wrapped);
        EXPECT_EQ(failureOf([&] { VaultCrypto::unwrap(wrapped, key); }), c.expected);
    }
}

TEST(VaultCryptoTest, SealAndOpenForTheOwnKey)
{
    test::VaultWorld world;
    const auto key = VaultCrypto::wrappingKey();
    const auto [wrapped, ciphertext] = VaultCrypto::seal(bytesOf("details"), key);
    // The sealed form adds 28 bytes, a 12-byte nonce and a 16-byte tag, to the 7 of "details".
    // That makes 28 the shortest acceptable input: 27 bytes are refused for their length, while 28
    // zero bytes get as far as authentication and fail there.
    EXPECT_EQ(ciphertext.size(), 7u + 28u);
    EXPECT_EQ(VaultCrypto::open(ciphertext, wrapped, key), bytesOf("details"));
    EXPECT_EQ(VaultCrypto::openOnThisDevice(ciphertext, wrapped), bytesOf("details"));

    // A structured binding cannot be captured directly by a lambda before C++20, hence the named
    // reference.
    EXPECT_EQ(failureOf([&, &wrapped = wrapped] { VaultCrypto::open(Bytes(27, 0), wrapped, key); }), Case::invalidParameter);
    EXPECT_EQ(failureOf([&, &wrapped = wrapped] { VaultCrypto::open(Bytes(28, 0), wrapped, key); }), Case::corrupt);
}

TEST(VaultCryptoTest, WrappedKeyJsonNeedsAllFourKeys)
{
    const VaultCrypto::WrappedKey wrapped{Bytes(65, 4), Bytes(12, 1), Bytes(32, 2), Bytes(16, 3)};
    const Bytes text = vaultjson::encode(wrappedKeyJson(wrapped));
    const std::string asText = textOf(text);
    // Keys are expected in alphabetical order, which keeps the encoded bytes the same for equal
    // values.
    EXPECT_LT(asText.find("\"ciphertext\""), asText.find("\"ephemeralPublicKey\""));
    EXPECT_LT(asText.find("\"nonce\""), asText.find("\"tag\""));
    EXPECT_EQ(wrappedKeyFromJson(vaultjson::parse(text)), wrapped);
    for (const char* key : {"ephemeralPublicKey", "nonce", "ciphertext", "tag"}) {
        auto json = vaultjson::parse(text);
        json.erase(key);
        EXPECT_THROW(wrappedKeyFromJson(json), vaultjson::DecodingError) << key;
    }
}

} // namespace

} } // namespace
