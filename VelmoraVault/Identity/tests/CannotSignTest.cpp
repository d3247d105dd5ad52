/*
 * Checks how a failed signature becomes a kind of refusal, and how that kind becomes the sentence
 * for a platform. A helper runs a signing call, catches whatever it throws and passes the current
 * exception to the classifier. The table test feeds it hand-built errors, while the session tests
 * let a key, a store and a scripted gate produce them. Those session tests replace the shared key
 * store and gate, so the world object has to exist before a key is created and has to outlive the
 * signing calls.
 */
#include "VelmoraVault/Identity/CannotSign.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Roster/SigningSession.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

using C = CannotSign::Case;

// The clock, the opening of a session and each signature use this one instant, so no time passes
// inside a test and a session cannot run out by accident.
const Date kStart{1'797'051'600};

// The identity key in a fresh in-memory store that asks a scripted gate; the
// shared ones are put back afterwards.
class SessionWorld {
public:
    // Members are initialised in the order they are declared, not the order listed here: clock,
    // the two old pointers, gate, then store. The store is built from the gate, so moving their
    // declarations would hand it an empty pointer. The shared objects are saved before the body
    // replaces them.
    SessionWorld()
        : m_oldStore(KeyStore::shared()), m_oldGate(PresenceGate::shared()),
          gate(std::make_shared<ScriptedPresenceGate>(clock)), store(std::make_shared<MemoryKeyStore>(gate))
    {
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
    }
    // Runs on an early return from a failed ASSERT as well, so the next test does not inherit this
    // scripted gate or its keys.
    ~SessionWorld()
    {
        KeyStore::setShared(m_oldStore);
        PresenceGate::setShared(m_oldGate);
    }

    // Declared ahead of the gate, which is built from it; members are destroyed in reverse, so the
    // clock also outlives this object's hold on the gate.
    FixedClock clock{kStart};

private:
    std::shared_ptr<KeyStore> m_oldStore;
    std::shared_ptr<PresenceGate> m_oldGate;

public:
    // Open to the tests, which queue the answers here and read back the questions that were asked.
    std::shared_ptr<ScriptedPresenceGate> gate;
    std::shared_ptr<MemoryKeyStore> store;
};

// Runs the call and classifies what it throws. A call that returns normally records a test failure
// and yields other, so a row that expects other still cannot pass by not throwing.
CannotSign classify(const std::function<void()>& signing)
{
    try {
        signing();
    } catch (...) {
        // The current exception can be read only while a handler is active, so the conversion
        // happens inside the catch. Catching everything lets the row that throws a plain 42 arrive
        // here too.
        return CannotSign::from(std::current_exception());
    }
    ADD_FAILURE() << "the signature did not fail";
    return CannotSign(C::other);
}

} // namespace

TEST(CannotSign, ClassifiesEveryKindOfFailure)
{
    // The lambdas capture these strings by value, so each stored function keeps its own copy.
    const std::string la(CannotSign::authenticationDomain);
    const std::string os = Keychain::statusDomain;
    struct Case {
        const char* name;
        std::function<void()> thrower;
        C expected;
    };
    // The domain decides what a code means: -2 in the authentication domain is a cancel, while the
    // same -2 under another domain is other. The rows also pin both ways of reporting a missing
    // key, the failure type and the raw status -25300, to the same result.
    const Case cases[] = {
        {"session expired", [] { throw SigningSession::Failure::expired(); }, C::sessionEnded},
        {"session invalidated", [] { throw SigningSession::Failure::invalidated(); }, C::sessionEnded},
        {"kind not declared", [] { throw SigningSession::Failure::notDeclared(SignedKind::read); }, C::other},
        {"use signList", [] { throw SigningSession::Failure::useSignList(); }, C::other},
        {"not the list shown", [] { throw SigningSession::Failure::notTheListShown(); }, C::other},
        {"second list version", [] { throw SigningSession::Failure::secondListVersion(); }, C::other},
        {"keychain item not found", [] { throw IdentityKey::Failure::keychain(-25300); }, C::secretGone},
        {"keychain user cancelled", [] { throw IdentityKey::Failure::keychain(-128); }, C::cancelled},
        {"keychain other status", [] { throw IdentityKey::Failure::keychain(-25308); }, C::other},
        {"key not found", [] { throw IdentityKey::Failure::notFound(); }, C::secretGone},
        {"key denied", [] { throw IdentityKey::Failure::denied(); }, C::cancelled},
        {"key underlying", [] { throw IdentityKey::Failure::underlying("x"); }, C::other},
        {"enclave unavailable", [] { throw IdentityKey::Failure::enclaveUnavailable(); }, C::other},
        {"already exists", [] { throw IdentityKey::Failure::alreadyExists(); }, C::other},
        {"auth -10 invalid context", [la] { throw IdentityKey::SigningError(la, -10); }, C::sessionEnded},
        {"auth -9 app cancel", [la] { throw IdentityKey::SigningError(la, -9); }, C::cancelled},
        {"auth -8 lockout", [la] { throw IdentityKey::SigningError(la, -8); }, C::lockedOut},
        {"auth -7 not enrolled", [la] { throw IdentityKey::SigningError(la, -7); }, C::notSetUp},
        {"auth -6 not available", [la] { throw IdentityKey::SigningError(la, -6); }, C::notSetUp},
        {"auth -5 passcode not set", [la] { throw IdentityKey::SigningError(la, -5); }, C::notSetUp},
        {"auth -4 system cancel", [la] { throw IdentityKey::SigningError(la, -4); }, C::cancelled},
        {"auth -3 fallback", [la] { throw IdentityKey::SigningError(la, -3); }, C::other},
        {"auth -2 user cancel", [la] { throw IdentityKey::SigningError(la, -2); }, C::cancelled},
        {"auth -1 failed", [la] { throw IdentityKey::SigningError(la, -1); }, C::other},
        {"auth -11 unknown", [la] { throw IdentityKey::SigningError(la, -11); }, C::other},
        {"status -25300", [os] { throw IdentityKey::SigningError(os, -25300); }, C::secretGone},
        {"status -128", [os] { throw IdentityKey::SigningError(os, -128); }, C::cancelled},
        {"status -50", [os] { throw IdentityKey::SigningError(os, -50); }, C::other},
        {"another domain with code -2", [] { throw IdentityKey::SigningError("NSCocoaErrorDomain", -2); }, C::other},
        {"any other error", [] { throw std::runtime_error("x"); }, C::other},
        {"not an exception", [] { throw 42; }, C::other},
    };
    for (const Case& c : cases) {
        // All rows share one expectation, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify(c.thrower).kind(), c.expected);
    }
}

TEST(CannotSign, SentencesNameThePlatformAndItsSensor)
{
    struct Case {
        C kind;
        DevicePlatform platform;
        // Has the same type as the result of words, which may hold no sentence at all.
        std::optional<std::string> words;
    };
    // The platform picks both the device name and the sensor name, as in Touch ID for the Mac and
    // Face ID for the iPad. The sessionEnded sentence names no device.
    const Case cases[] = {
        {C::notSetUp, DevicePlatform::mac, "This Mac has no Touch ID or passcode set up, so it cannot sign."},
        {C::notSetUp, DevicePlatform::iphone, "This iPhone has no Face ID or passcode set up, so it cannot sign."},
        {C::lockedOut, DevicePlatform::mac, "Touch ID is locked on this Mac. Unlock it with its passcode, then try again."},
        {C::lockedOut, DevicePlatform::ipad, "Face ID is locked on this iPad. Unlock it with its passcode, then try again."},
        {C::secretGone, DevicePlatform::mac,
         "This Mac can no longer sign for your mark. Remove it from another device and add it again."},
        {C::sessionEnded, DevicePlatform::watch, "That took too long, so nothing was signed. Try again."},
        {C::other, DevicePlatform::iphone, "This iPhone could not sign. Nothing was changed."},
        {C::other, DevicePlatform::watch, "This Apple Watch could not sign. Nothing was changed."},
    };
    for (const Case& c : cases) {
        // Dereferences the sentence, so a row without one must not be added here; the kind that
        // has none is checked in the loop below.
        SCOPED_TRACE(*c.words);
        EXPECT_EQ(CannotSign(c.kind).words(c.platform), c.words);
    }
    // A cancel has no sentence on any platform, since the person already knows they declined.
    for (DevicePlatform platform : allCases<DevicePlatform>()) {
        EXPECT_FALSE(CannotSign(C::cancelled).words(platform).has_value());
    }
}

TEST(IdentitySessionKey, SignsInsideASessionAndACancelEndsAsCancelled)
{
    SessionWorld world;
    const IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    // Seen through the interface that the session signs with, the key must report the same public
    // key as it does directly.
    const SessionKey& sessionKey = key;
    EXPECT_EQ(sessionKey.publicSPKI(), key.publicKeyDER());

    // Both kinds signed below are declared here; a kind left out has a failure of its own, which
    // would hide the cancel under test.
    SigningSession session("Approve the new device", {SignedKind::admission, SignedKind::read}, std::nullopt, kStart);
    // Answers are used up in order: the first signature is allowed and the second is cancelled.
    world.gate->script({PresenceAnswer::allow, PresenceAnswer::cancel});
    const Bytes data = bytesOf("admission");
    const Bytes signature = session.sign(data, SignedKind::admission, sessionKey, kStart);
    EXPECT_TRUE(IdentityKey::verify(signature, data, key.publicKeyDER()));
    // Stops the test if no question was recorded, because the next line indexes the first one.
    ASSERT_EQ(world.gate->requests().size(), 1u);
    EXPECT_EQ(world.gate->requests()[0].prompt, "Approve the new device");

    // The session's context spares no second question: the person is asked
    // again and this time says no.
    const CannotSign refused = classify([&] { session.sign(data, SignedKind::read, sessionKey, kStart); });
    EXPECT_EQ(refused.kind(), C::cancelled);
    EXPECT_FALSE(refused.words(DevicePlatform::mac).has_value());
    // The refused question is counted too: one allowed plus one cancelled makes two.
    EXPECT_EQ(world.gate->requests().size(), 2u);
}

TEST(IdentitySessionKey, AMissingKeyIsASecretGone)
{
    SessionWorld world;
    // With no presence required, the gate cannot be the cause of the failure.
    const IdentityKey key = IdentityKey::create(PresencePolicy::none);
    // The key value stays in scope after the stored key is removed. Session signing must still
    // fail, since it goes by the store and not by the key this value holds.
    IdentityKey::remove();
    SigningSession session("Sign", {SignedKind::read}, std::nullopt, kStart);
    const CannotSign gone = classify([&] { session.sign(bytesOf("x"), SignedKind::read, key, kStart); });
    EXPECT_EQ(gone.kind(), C::secretGone);
    EXPECT_EQ(gone.words(DevicePlatform::mac),
              "This Mac can no longer sign for your mark. Remove it from another device and add it again.");
}

} } // namespace
