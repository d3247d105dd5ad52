/*
 * Checks the life of the notice key: one key per mark, found by a tag, made on first use, able to
 * sign without a presence question, and removable. NoticeKey works on the process-wide KeyStore,
 * so each test that needs a store installs one through SharedStore and drops it at the end. The
 * memory store can be told to fail or to lose its enclave, which shows how store errors reach the
 * caller as NoticeKey::Failure.
 */
#include "VelmoraVault/Push/NoticeKey.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

const std::string kLocator = "0123456789abcdef";

// Installs a store for one test and clears it on every way out, including a failed ASSERT, so no
// key carries over to the next test. The constructor body must use this->store, because the
// parameter of the same name has already been moved from.
struct SharedStore {
    explicit SharedStore(std::shared_ptr<KeyStore> store) : store(std::move(store)) { KeyStore::setShared(this->store); }
    ~SharedStore() { KeyStore::setShared(nullptr); }
    std::shared_ptr<KeyStore> store;
};

// Turns the expected throw into a value to compare. Other exception types pass through and fail
// the test; if nothing is thrown, the failure is recorded and a placeholder is returned.
template <typename F>
NoticeKey::Failure failureOf(F&& call)
{
    try {
        call();
    } catch (const NoticeKey::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return NoticeKey::Failure::underlying("none");
}

} // namespace

TEST(NoticeKey, TagNamesTheMark)
{
    const Bytes tag = NoticeKey::tag(kLocator);
    EXPECT_EQ(textOf(tag), "id.velmora.noticekey.v1.0123456789abcdef");
    // 24 characters of prefix plus the 16 of the locator.
    EXPECT_EQ(tag.size(), 40u);
}

TEST(NoticeKey, OneKeyPerMarkThatSignsWithoutAsking)
{
    test::TempHome home;
    // A gate that would refuse any question: the notice key must never ask.
    auto gate = std::make_shared<ScriptedPresenceGate>();
    SharedStore shared(std::make_shared<FileKeyStore>(std::nullopt, gate));

    // Looking up must not create: load on an empty store gives nothing, and only loadOrCreate
    // makes the key.
    EXPECT_FALSE(NoticeKey::load(kLocator).has_value());
    const NoticeKey first = NoticeKey::loadOrCreate(kLocator);
    const NoticeKey again = NoticeKey::loadOrCreate(kLocator);
    EXPECT_EQ(again.publicKeyDER(), first.publicKeyDER());
    ASSERT_TRUE(NoticeKey::load(kLocator).has_value());
    EXPECT_NE(NoticeKey::loadOrCreate("fedcba9876543210").publicKeyDER(), first.publicKeyDER());

    const Bytes der = first.publicKeyDER();
    // A P-256 public key in DER is a fixed 26-byte prefix followed by the 65-byte uncompressed
    // point.
    ASSERT_EQ(der.size(), 91u);
    EXPECT_TRUE(std::equal(Canonical::p256Prefix().begin(), Canonical::p256Prefix().end(), der.begin()));

    const Bytes message = bytesOf("a notice-key act");
    const Bytes signature = first.sign(message);
    EXPECT_TRUE(p256::Signature::fromDER(signature).has_value());
    EXPECT_TRUE(IdentityKey::verify(signature, message, der));
    EXPECT_FALSE(IdentityKey::verify(signature, bytesOf("another act"), der));
    // Checked after creating, loading and signing, so it covers all of them.
    EXPECT_TRUE(gate->requests().empty());

    const auto access = shared.store->attributes(NoticeKey::tag(kLocator)).access;
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->flags, AccessFlag::privateKeyUsage);
    EXPECT_EQ(access->accessibility, Keychain::Accessibility::afterFirstUnlockThisDeviceOnly);

    NoticeKey::remove(kLocator);
    EXPECT_FALSE(NoticeKey::load(kLocator).has_value());
    // Removing a key that is already gone is not an error.
    EXPECT_NO_THROW(NoticeKey::remove(kLocator));
}

TEST(NoticeKey, WithoutKeyMakingOnlyAnExistingKeyIsFound)
{
    auto store = std::make_shared<MemoryKeyStore>();
    SharedStore shared(store);
    const NoticeKey existing = NoticeKey::loadOrCreate(kLocator);
    // Switched off only after the first key exists. The lookup comes before any making of a key,
    // so the existing one is still returned while a new locator fails and leaves nothing behind.
    store->setSecureEnclaveAvailable(false);
    EXPECT_EQ(NoticeKey::loadOrCreate(kLocator).publicKeyDER(), existing.publicKeyDER());
    EXPECT_EQ(failureOf([] { NoticeKey::loadOrCreate("fedcba9876543210"); }), NoticeKey::Failure::enclaveUnavailable());
    EXPECT_EQ(store->count(), 1u);
}

TEST(NoticeKey, KeyStoreFailuresKeepTheirStatus)
{
    auto store = std::make_shared<MemoryKeyStore>();
    SharedStore shared(store);
    // A failed lookup must not pass for "no key": load throws instead of returning nothing, and
    // loadOrCreate throws instead of making a key, which the count of 0 confirms.
    store->failNext(KeyStore::Operation::find, Keychain::interactionNotAllowed);
    EXPECT_EQ(failureOf([] { NoticeKey::load(kLocator); }), NoticeKey::Failure::keychain(Keychain::interactionNotAllowed));
    store->failNext(KeyStore::Operation::find, Keychain::io);
    EXPECT_EQ(failureOf([] { NoticeKey::loadOrCreate(kLocator); }), NoticeKey::Failure::keychain(Keychain::io));
    EXPECT_EQ(store->count(), 0u);

    const NoticeKey key = NoticeKey::loadOrCreate(kLocator);
    store->failNext(KeyStore::Operation::sign, Keychain::param);
    // A signing error arrives as the underlying kind, unlike the find and remove errors, which
    // keep their keychain status.
    EXPECT_EQ(failureOf([&] { key.sign(bytesOf("x")); }).kind(), NoticeKey::Failure::Case::underlying);
    store->failNext(KeyStore::Operation::remove, Keychain::io);
    EXPECT_EQ(failureOf([] { NoticeKey::remove(kLocator); }), NoticeKey::Failure::keychain(Keychain::io));
}

TEST(NoticeKey, FirstCallsAtOnceMakeOneKey)
{
    auto store = std::make_shared<MemoryKeyStore>();
    SharedStore shared(store);
    // Sized before the threads start and not resized after, so each thread writes its own element
    // without a lock.
    std::vector<Bytes> keys(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&keys, i] { keys[i] = NoticeKey::loadOrCreate(kLocator).publicKeyDER(); });
    for (auto& t : threads) t.join();
    // The set folds equal keys together, so size 1 means that all eight threads got the same key.
    EXPECT_EQ(std::set<Bytes>(keys.begin(), keys.end()).size(), 1u);
    EXPECT_EQ(store->count(), 1u);
}

} } // namespace
