#include "VelmoraVault/Vault/MultiRecipient.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "VaultWorld.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

const Date kAt{1740830400};

Bytes otherDeviceKey() { return *p256::subjectPublicKeyInfo(p256::PrivateKey::generate()->publicKeyX963()); }

template <class F>
std::optional<MultiRecipient::Failure::Case> failureOf(F&& call)
{
    try {
        call();
    } catch (const MultiRecipient::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

struct Me {
    VaultCrypto::PrivateKey key = VaultCrypto::wrappingKey();
    Bytes der = ItemStore::publicKeyDER(key.key);
};

TEST(MultiRecipientTest, NoRecipientsEvenForNothing)
{
    EXPECT_EQ(failureOf([] { MultiRecipient::seal({}, {}, kAt); }), MultiRecipient::Failure::Case::noRecipients);
}

TEST(MultiRecipientTest, EnvelopesFollowTheRecipientsAndOpenForMe)
{
    test::VaultWorld world;
    Me me;
    const Bytes a = otherDeviceKey();
    const Bytes c = otherDeviceKey();
    const auto sealed = MultiRecipient::seal({}, {a, me.der, c}, kAt);
    EXPECT_EQ(sealed.ciphertext.size(), 28u);
    EXPECT_EQ(sealed.sealedAt, kAt);
    ASSERT_EQ(sealed.envelopes.size(), 3u);
    const std::vector<Bytes> order = {a, me.der, c};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& id = sealed.envelopes[i].recipient;
        EXPECT_EQ(id, MultiRecipient::recipientID(order[i]));
        EXPECT_EQ(id.size(), 43u);
        EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
    }
    EXPECT_EQ(MultiRecipient::open(sealed, me.der, me.key), Bytes());
    EXPECT_EQ(sealed.ciphertextDigest(), sha256(sealed.ciphertext));

    const auto again = MultiRecipient::seal({}, {a, me.der, c}, kAt);
    EXPECT_NE(again.ciphertext, sealed.ciphertext);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(again.envelopes[i].wrapped, sealed.envelopes[i].wrapped);
    }
}

TEST(MultiRecipientTest, OneBadKeyFailsTheWholeSeal)
{
    test::VaultWorld world;
    Me me;
    Bytes bad = otherDeviceKey();
    bad.pop_back();
    EXPECT_EQ(failureOf([&] { MultiRecipient::seal(bytesOf("x"), {me.der, otherDeviceKey(), bad}, kAt); }),
              MultiRecipient::Failure::Case::badRecipientKey);
}

TEST(MultiRecipientTest, NotARecipient)
{
    test::VaultWorld world;
    Me me;
    const auto sealed = MultiRecipient::seal(bytesOf("x"), {otherDeviceKey()}, kAt);
    EXPECT_FALSE(sealed.hasRecipient(me.der));
    EXPECT_FALSE(sealed.hasRecipient(bytesOf("not a key at all")));
    EXPECT_EQ(failureOf([&] { MultiRecipient::open(sealed, me.der, me.key); }),
              MultiRecipient::Failure::Case::notARecipient);
}

TEST(MultiRecipientTest, FirstOfTwoEnvelopesForMeIsUsed)
{
    test::VaultWorld world;
    Me me;
    auto sealed = MultiRecipient::seal(bytesOf("x"), {me.der, me.der}, kAt);
    EXPECT_EQ(sealed.envelopes[0].recipient, sealed.envelopes[1].recipient);
    sealed.envelopes[1].wrapped.tag[0] ^= 1;
    EXPECT_EQ(MultiRecipient::open(sealed, me.der, me.key), bytesOf("x"));
    std::swap(sealed.envelopes[0], sealed.envelopes[1]);
    EXPECT_THROW(MultiRecipient::open(sealed, me.der, me.key), VaultCrypto::Failure);
}

TEST(MultiRecipientTest, ChangedCiphertextIsACryptoFailure)
{
    test::VaultWorld world;
    Me me;
    auto sealed = MultiRecipient::seal(bytesOf("secret"), {me.der}, kAt);
    sealed.ciphertext[14] ^= 1;
    try {
        MultiRecipient::open(sealed, me.der, me.key);
        ADD_FAILURE() << "opened";
    } catch (const VaultCrypto::Failure& failure) {
        EXPECT_EQ(failure.kind(), VaultCrypto::Failure::Case::corrupt);
    }
}

TEST(MultiRecipientTest, ResealNamesTheNewRecipientsOnly)
{
    test::VaultWorld world;
    Me me;
    const Bytes other = otherDeviceKey();
    const auto sealed = MultiRecipient::seal(bytesOf("x"), {me.der}, kAt);
    const auto moved = MultiRecipient::reseal(sealed, me.der, me.key, {other}, kAt.adding(1));
    EXPECT_TRUE(moved.hasRecipient(other));
    EXPECT_FALSE(moved.hasRecipient(me.der));
    EXPECT_EQ(moved.sealedAt, kAt.adding(1));
}

} // namespace

} } // namespace
