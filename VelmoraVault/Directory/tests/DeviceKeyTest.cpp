/*
 * Signs device key records with P-256 keys made in OpenSSL and checks how DeviceKey and
 * SignedDeviceKey treat them. The first test pins the exact text that gets signed, the second
 * checks which keys and signatures verify() accepts, and the third takes a record through JSON and
 * back. Signatures cover canonicalBytes(), so a stored record still verifies only if that text
 * comes out the same after reading.
 */
#include "VelmoraVault/Directory/DeviceKey.h"

#include "VelmoraVault/Roster/SignatureEncoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// A software P-256 key that signs like a device.
class Signer {
public:
    Signer() : m_key(EVP_EC_gen("P-256"), EVP_PKEY_free) {}

    Bytes publicKeyDER() const
    {
        // Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it has to be released
        // below. A negative length on failure becomes 0 and gives empty Bytes rather than an
        // invalid range.
        unsigned char* out = nullptr;
        const int length = i2d_PUBKEY(m_key.get(), &out);
        Bytes der(out, out + std::max(length, 0));
        OPENSSL_free(out);
        return der;
    }

    Bytes signDER(const Bytes& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t length = 0;
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key.get());
        // Without a buffer this call only reports the largest size a signature may have. DER
        // signatures vary in length, so the second call sets the real length and resize cuts off
        // the unused tail.
        EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size());
        Bytes signature(length);
        EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size());
        signature.resize(length);
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

} // namespace

// The id goes in as upper case and must come out as lower case, the keys lose their base64
// padding, and 1'700'000'000.9 is written as 1700000000.
TEST(DeviceKeyTest, SigningTextIsFiveLinesWithLowerCaseIdAndURLSafeKeys)
{
    // 0xFB 0xFF and 0xFF 0xFF 0xFE are "+/8=" and "///+" in standard base64.
    const DeviceKey key{*Uuid::parse("F0E1D2C3-B4A5-4697-8899-AABBCCDDEEFF"), {0xFB, 0xFF}, {0xFF, 0xFF, 0xFE},
                        Date{1'700'000'000.9}};
    EXPECT_EQ(textOf(key.canonicalBytes()),
              "velmora.devicekey.v1\nf0e1d2c3-b4a5-4697-8899-aabbccddeeff\n-_8\n___-\n1700000000\n");
}

TEST(DeviceKeyTest, OnlyTheRecordsOwnSigningKeyVerifies)
{
    const Signer device;
    const Signer other;
    const DeviceKey key{Uuid::random(), device.publicKeyDER(), other.publicKeyDER(), Date{1'700'000'000}};

    const SignedDeviceKey der{key, device.signDER(key.canonicalBytes())};
    EXPECT_TRUE(der.verify());
    const auto raw = der.wireSignature();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 64u);
    // The outer parentheses keep the comma inside the braces from splitting the macro's argument
    // in two.
    EXPECT_TRUE((SignedDeviceKey{key, *raw}.verify())) << "raw r||s reads too";
    EXPECT_FALSE((SignedDeviceKey{key, *raw}.wireSignature())) << "raw r||s is not DER";

    DeviceKey later = key;
    // A full second is added because the signed text drops fractions, so a smaller step could
    // leave it unchanged.
    later.publishedAt = later.publishedAt.adding(1);
    DeviceKey badKey = key;
    // An empty DER sequence: well formed, but it holds no public key.
    badKey.signingKey = {0x30, 0x00};
    struct Case {
        const char* name;
        SignedDeviceKey record;
    };
    const std::vector<Case> cases = {
        {"signed by another key", {key, other.signDER(key.canonicalBytes())}},
        {"record changed after signing", {later, der.signature}},
        {"signing key unreadable", {badKey, der.signature}},
        {"signature unreadable", {key, Bytes{0x30, 0x01, 0x02}}},
        {"empty signature", {key, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.record.verify());
    }
}

TEST(DeviceKeyTest, StoredFormReadsBackAndStillVerifies)
{
    const Signer device;
    const DeviceKey key{*Uuid::parse("f0e1d2c3-b4a5-4697-8899-aabbccddeeff"), device.publicKeyDER(), {0xFB, 0xFF},
                        Date{1'700'000'000.9}};
    const SignedDeviceKey record{key, device.signDER(key.canonicalBytes())};

    const nlohmann::json stored = record.toJSON();
    // The stored form differs from the signing text: the id is in upper case and the keys are in
    // standard base64. The signature holds after reading because canonicalBytes() is built again
    // from the parsed values, not from this text.
    EXPECT_EQ(stored.at("key").at("id"), "F0E1D2C3-B4A5-4697-8899-AABBCCDDEEFF");
    EXPECT_EQ(stored.at("key").at("wrappingKey"), "+/8=");
    EXPECT_EQ(stored.at("key").at("publishedAt"), "2023-11-14T22:13:20Z");
    const auto back = SignedDeviceKey::fromJSON(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->key.id, key.id);
    EXPECT_EQ(back->key.signingKey, key.signingKey);
    EXPECT_EQ(back->signature, record.signature);
    EXPECT_EQ(back->key.canonicalBytes(), key.canonicalBytes()) << "the whole second is all the text holds";
    EXPECT_TRUE(back->verify());

    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
    };
    const std::vector<Case> cases = {
        {"no signature", [](auto& j) { j.erase("signature"); }},
        {"signature not base64", [](auto& j) { j["signature"] = "%%"; }},
        {"key not an object", [](auto& j) { j["key"] = "x"; }},
        {"no id", [](auto& j) { j["key"].erase("id"); }},
        {"id not a UUID", [](auto& j) { j["key"]["id"] = "f0e1d2c3"; }},
        {"signing key a number", [](auto& j) { j["key"]["signingKey"] = 5; }},
        {"no wrapping key", [](auto& j) { j["key"].erase("wrappingKey"); }},
        {"time not a time", [](auto& j) { j["key"]["publishedAt"] = "yesterday"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so exactly one thing is wrong with the record at a time.
        nlohmann::json edited = stored;
        c.edit(edited);
        EXPECT_FALSE(SignedDeviceKey::fromJSON(edited));
    }
}

} } // namespace
