/*
 * Checks P-256 key agreement, first between two bare private keys and then through the memory and
 * file key stores. In the store test each agreement is compared with the one the peer computes
 * from the stored key's public half, and refusals by the presence gate, bad peer points and
 * injected failures must come back as distinct error codes.
 */
#include "VelmoraVault/Platform/KeyStore.h"

#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

const Bytes kTag = bytesOf("key.agreement.test");
const KeyAccess kPresence{AccessFlag::privateKeyUsage | AccessFlag::userPresence,
                          Keychain::Accessibility::whenUnlockedThisDeviceOnly};

TEST(KeyAgreementTest, BothSidesReachTheSameXCoordinate)
{
    const auto a = *p256::PrivateKey::generate();
    const auto b = *p256::PrivateKey::generate();
    const auto ab = a.sharedSecret(b.publicKeyX963());
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->size(), 32u);
    EXPECT_EQ(ab, b.sharedSecret(a.publicKeyX963()));

    // An X9.63 point is the byte 4, then 32 bytes of X and 32 of Y, so index 40 lies in Y. X stays
    // valid, and only a check of the curve equation can refuse the point.
    Bytes offCurve = b.publicKeyX963();
    offCurve[40] ^= 1;
    EXPECT_FALSE(a.sharedSecret(offCurve));
    EXPECT_FALSE(a.sharedSecret(Bytes(65, 0)));
    Bytes shortPoint = b.publicKeyX963();
    shortPoint.pop_back();
    EXPECT_FALSE(a.sharedSecret(shortPoint));

    const Bytes der = *p256::subjectPublicKeyInfo(b.publicKeyX963());
    EXPECT_EQ(p256::publicPointFromDER(der), b.publicKeyX963());
    EXPECT_FALSE(p256::publicPointFromDER(Bytes(der.begin(), der.end() - 1)));
}

TEST(KeyAgreementTest, StoredKeysAgreeThroughThePresenceGate)
{
    test::TempHome home;
    auto gate = std::make_shared<ScriptedPresenceGate>();
    for (std::shared_ptr<KeyStore> store : {std::shared_ptr<KeyStore>(std::make_shared<MemoryKeyStore>(gate)),
                                            std::shared_ptr<KeyStore>(std::make_shared<FileKeyStore>(
                                                home.dataHome() / "keychain", gate))}) {
        const KeyRef key = *store->create(kTag, kPresence).key;
        const auto peer = *p256::PrivateKey::generate();
        // The cancel is meant for the second agreement. The answers after it allow, so the later
        // errors cannot come from a refused prompt.
        gate->script({PresenceAnswer::allow, PresenceAnswer::cancel, PresenceAnswer::allow, PresenceAnswer::allow});

        const auto agreed = store->agree(key, peer.publicKeyX963(), "Open", nullptr);
        ASSERT_TRUE(agreed.secret);
        EXPECT_EQ(agreed.secret, peer.sharedSecret(*key.publicKeyX963()));

        const auto cancelled = store->agree(key, peer.publicKeyX963(), "Open", nullptr);
        ASSERT_TRUE(cancelled.error);
        EXPECT_EQ(cancelled.error->code, Keychain::userCanceled);

        // These 65 bytes have the right length and the leading 4 of an uncompressed point, so the
        // coordinates are what must be refused.
        const auto badPeer = store->agree(key, Bytes(65, 4), "Open", nullptr);
        ASSERT_TRUE(badPeer.error);
        EXPECT_EQ(badPeer.error->code, Keychain::param);

        store->failNext(KeyStore::Operation::agree, Keychain::io);
        const auto injected = store->agree(key, peer.publicKeyX963(), "Open", nullptr);
        ASSERT_TRUE(injected.error);
        EXPECT_EQ(injected.error->code, Keychain::io);
    }
}

} // namespace

} } // namespace
