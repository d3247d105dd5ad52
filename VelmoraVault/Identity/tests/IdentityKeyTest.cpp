/*
 * Drives the identity key through creation, loading, replacement, signing and verification, with a
 * scripted gate answering for the person. Many tests run once on a file store and once on a memory
 * store, because both must give the same results and the same failures. The key functions are
 * static and work on the shared store, so each test first builds a world object that installs its
 * own store and gate. Failures are injected into a single store operation or file step, and the
 * tests then check that the keys stored before are still there.
 */
#include "VelmoraVault/Identity/IdentityKey.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

using Case = IdentityKey::Failure::Case;

// Points the identity key at a fresh store and a scripted gate for the length
// of one test, and puts the shared ones back afterwards.
class KeyWorld {
public:
    // The store is chosen in the body because its type depends on the flag, and by then the gate
    // it needs has been built. Both shared objects are replaced together, so the store and the
    // shared gate refer to the same script.
    explicit KeyWorld(bool fileBacked)
        : m_oldStore(KeyStore::shared()), m_oldGate(PresenceGate::shared()),
          gate(std::make_shared<ScriptedPresenceGate>(clock))
    {
        if (fileBacked) {
            store = std::make_shared<FileKeyStore>(home.dataHome() / "keychain", gate);
        } else {
            store = std::make_shared<MemoryKeyStore>(gate);
        }
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
    }
    // Puts the saved objects back even when a failed ASSERT leaves the test early, so that later
    // tests do not run on this store.
    ~KeyWorld()
    {
        KeyStore::setShared(m_oldStore);
        PresenceGate::setShared(m_oldGate);
    }

    // Declared first and so destroyed last: the store that keeps its files under this directory is
    // released before the directory object goes.
    test::TempHome home;
    // The gate is built from this clock, and tests move it forward by hand to place signatures
    // inside a time window.
    FixedClock clock{Date{1'700'000'000}};

private:
    std::shared_ptr<KeyStore> m_oldStore;
    std::shared_ptr<PresenceGate> m_oldGate;

public:
    std::shared_ptr<ScriptedPresenceGate> gate;
    // Held through the base type so that one test body serves both backends. A test that needs the
    // file path casts it back.
    std::shared_ptr<KeyStore> store;
};

// The loops build a new world for each value, so the second backend starts without the keys of the
// first.
const bool kBackends[] = {true, false};
const char* nameOf(bool fileBacked) { return fileBacked ? "file" : "memory"; }

// Turns a thrown failure into a value that can be compared. No throw gives nullopt, which differs
// from every expected failure. An exception of an unrelated type is not caught here and fails the
// test by itself.
template <class F> std::optional<IdentityKey::Failure> failureOf(F&& call)
{
    try {
        call();
    } catch (const IdentityKey::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Loads anew on each call, so it reports the key that is stored now and not one that a test still
// holds in a variable.
Bytes currentPublicKey() { return IdentityKey::load().publicKeyDER(); }

} // namespace

TEST(IdentityKeyTest, TagsAndNote)
{
    // The lengths catch an accidental edit: a changed tag would no longer find keys stored under
    // the old one.
    EXPECT_EQ(IdentityKey::currentTag().size(), 22u);
    EXPECT_EQ(IdentityKey::pendingTag().size(), 30u);
    EXPECT_EQ(textOf(IdentityKey::pendingTag()), "id.velmora.identity.pending.v1");
    // Compares addresses, so the function must return a reference to one lasting object and not
    // build a new one on each call.
    EXPECT_EQ(&IdentityKey::currentTag(), &IdentityKey::currentTag());
    EXPECT_STREQ(IdentityKey::chipProofNote,
                 "Re-read a chipped document. The issuer's signature proves who you are; the new key proves it is "
                 "this device.");
}

TEST(IdentityKeyTest, CreatingLoadingAndDeleting)
{
    for (bool file : kBackends) {
        SCOPED_TRACE(nameOf(file));
        KeyWorld world(file);
        EXPECT_FALSE(IdentityKey::exists());
        // Loading reports a missing key as notFound, not as a raw store status, for the current
        // and the pending key alike.
        EXPECT_EQ(failureOf([] { IdentityKey::load(); }), IdentityKey::Failure::notFound());
        EXPECT_EQ(failureOf([] { IdentityKey::loadPending(); }), IdentityKey::Failure::notFound());

        IdentityKey made = IdentityKey::create(PresencePolicy::userPresence);
        EXPECT_TRUE(IdentityKey::exists());
        // An uncompressed X9.63 point is one marker byte plus two 32-byte coordinates, which makes
        // 65. The DER form puts a 26-byte header in front of it, which makes 91.
        EXPECT_EQ(made.publicKeyX963().size(), 65u);
        EXPECT_EQ(made.publicKeyDER().size(), 91u);
        EXPECT_EQ(currentPublicKey(), made.publicKeyDER());

        // A second creation is refused and the existing key stays.
        EXPECT_EQ(failureOf([] { IdentityKey::create(PresencePolicy::none); }), IdentityKey::Failure::alreadyExists());
        EXPECT_EQ(currentPublicKey(), made.publicKeyDER());
        // The refused call asked for the policy none, so reading userPresence here shows that it
        // did not touch the stored policy either.
        EXPECT_EQ(IdentityKey::storedPolicy(), PresencePolicy::userPresence);

        IdentityKey::remove();
        EXPECT_FALSE(IdentityKey::exists());
        // Deleting what is not there succeeds.
        EXPECT_NO_THROW(IdentityKey::remove());
        // The pending slot was not filled in this test, so this covers deleting a key that did not
        // exist at all.
        EXPECT_NO_THROW(IdentityKey::deletePending());

        // The same call succeeded just before with nothing to delete, so the error below comes
        // from the injected status. A missing key is tolerated, but another status must reach the
        // caller.
        world.store->failNext(KeyStore::Operation::remove, Keychain::io);
        EXPECT_EQ(failureOf([] { IdentityKey::deletePending(); }), IdentityKey::Failure::keychain(Keychain::io));

        // The store is empty again at this point, so alreadyExists cannot be the reason why
        // creation fails.
        world.store->setSecureEnclaveAvailable(false);
        EXPECT_FALSE(IdentityKey::enclaveAvailable());
        EXPECT_EQ(failureOf([] { IdentityKey::create(PresencePolicy::userPresence); }),
                  IdentityKey::Failure::enclaveUnavailable());
        EXPECT_EQ(failureOf([] { IdentityKey::createPending(PresencePolicy::userPresence); }),
                  IdentityKey::Failure::enclaveUnavailable());
    }
}

TEST(IdentityKeyTest, CreationGoesAheadOnlyWhenTheLookupSaysNotFound)
{
    for (bool file : kBackends) {
        SCOPED_TRACE(nameOf(file));
        KeyWorld world(file);
        IdentityKey made = IdentityKey::create(PresencePolicy::userPresence);

        // A lookup that fails for another reason must not lead to a second key.
        world.store->failNext(KeyStore::Operation::find, Keychain::interactionNotAllowed);
        // The status of the failed lookup is passed on in the failure. Treating it as not found
        // would go on to make a second key over one that exists.
        EXPECT_EQ(failureOf([] { IdentityKey::create(PresencePolicy::userPresence); }),
                  IdentityKey::Failure::keychain(Keychain::interactionNotAllowed));
        // The injected failure was used up by the lookup above, so this load works and shows the
        // first key.
        EXPECT_EQ(currentPublicKey(), made.publicKeyDER());
    }

    // A damaged key file is reported, never written over.
    KeyWorld world(true);
    // The static cast is valid only because this world was built with a file store; fileFor is not
    // used through the base type here.
    auto store = std::static_pointer_cast<FileKeyStore>(world.store);
    IdentityKey::create(PresencePolicy::userPresence);
    {
        // Truncating replaces the whole key file. The inner block closes the stream, so the text
        // is on disk before the next creation looks for a key.
        std::ofstream out(store->fileFor(IdentityKey::currentTag()), std::ios::trunc);
        out << "damaged";
    }
    // An unreadable file gives the decode status, which is different from not found, so creation
    // stops before writing.
    EXPECT_EQ(failureOf([] { IdentityKey::create(PresencePolicy::userPresence); }),
              IdentityKey::Failure::keychain(Keychain::decode));
    std::string text;
    // Reads the raw file, since loading could not tell an untouched damaged file from one that was
    // rewritten badly.
    readWholeFile(store->fileFor(IdentityKey::currentTag()), text);
    EXPECT_EQ(text, "damaged");
}

TEST(IdentityKeyTest, PendingKeysAreReplacedAndPromotedInOneStep)
{
    for (bool file : kBackends) {
        SCOPED_TRACE(nameOf(file));
        KeyWorld world(file);
        IdentityKey current = IdentityKey::create(PresencePolicy::userPresence);

        // With nothing pending, promotion must fail before it disturbs the current key.
        EXPECT_EQ(failureOf([] { IdentityKey::promotePending(); }), IdentityKey::Failure::notFound());
        EXPECT_EQ(currentPublicKey(), current.publicKeyDER());

        // Unlike create, createPending replaces a key that is already there. The three keys carry
        // three policies, userPresence, none and watchWrist, so the policy read at the end shows
        // which one was promoted.
        IdentityKey first = IdentityKey::createPending(PresencePolicy::none);
        IdentityKey second = IdentityKey::createPending(PresencePolicy::watchWrist);
        EXPECT_NE(first.publicKeyDER(), second.publicKeyDER());
        EXPECT_EQ(IdentityKey::loadPending().publicKeyDER(), second.publicKeyDER());

        // A promotion that fails leaves the current key current and the
        // pending key pending.
        world.store->failNext(KeyStore::Operation::retag, Keychain::io);
        EXPECT_EQ(failureOf([] { IdentityKey::promotePending(); }), IdentityKey::Failure::keychain(Keychain::io));
        EXPECT_EQ(currentPublicKey(), current.publicKeyDER());
        EXPECT_EQ(IdentityKey::loadPending().publicKeyDER(), second.publicKeyDER());

        // The same call now goes through, so the earlier failure left nothing behind that blocks a
        // retry.
        IdentityKey::promotePending();
        EXPECT_EQ(currentPublicKey(), second.publicKeyDER());
        // The policy travels with the key: watchWrist belongs to the second pending key, not to
        // the one it replaced.
        EXPECT_EQ(IdentityKey::storedPolicy(), PresencePolicy::watchWrist);
        // Promotion moves the key and does not copy it, so the pending slot ends up empty.
        EXPECT_EQ(failureOf([] { IdentityKey::loadPending(); }), IdentityKey::Failure::notFound());
    }
}

// Breaks the file write at one step after another and checks that the store is never left with
// part of a key.
TEST(IdentityKeyTest, InterruptedFileWritesLeaveAWholeKeyOrNone)
{
    const AtomicFile::Step steps[] = {AtomicFile::Step::create, AtomicFile::Step::write, AtomicFile::Step::flush,
                                      AtomicFile::Step::close, AtomicFile::Step::rename};
    for (AtomicFile::Step step : steps) {
        SCOPED_TRACE(std::string(stepName(step)));
        KeyWorld world(true);
        {
            // The inner block limits the injected failure to this one creation; the writes after
            // it have to succeed.
            AtomicFile::InjectedFailure inject(step);
            auto failure = failureOf([] { IdentityKey::create(PresencePolicy::userPresence); });
            // Stops here if nothing was thrown, because the next line reads the optional.
            ASSERT_TRUE(failure.has_value());
            // A failed write during creation is reported as underlying, while the failed rename
            // during promotion below is reported as keychain. Callers that tell failures apart
            // meet both kinds.
            EXPECT_EQ(failure->kind(), Case::underlying);
        }
        // No key, and nothing half-written in its place: creation works again.
        EXPECT_EQ(failureOf([] { IdentityKey::load(); }), IdentityKey::Failure::notFound());
        IdentityKey current = IdentityKey::create(PresencePolicy::userPresence);
        IdentityKey pending = IdentityKey::createPending(PresencePolicy::userPresence);

        {
            // Rename is the step that would make the new file take effect, so failing there must
            // leave both keys under their own tags.
            AtomicFile::InjectedFailure inject(AtomicFile::Step::rename);
            EXPECT_EQ(failureOf([] { IdentityKey::promotePending(); })->kind(), Case::keychain);
        }
        EXPECT_EQ(currentPublicKey(), current.publicKeyDER());
        EXPECT_EQ(IdentityKey::loadPending().publicKeyDER(), pending.publicKeyDER());
    }
}

TEST(IdentityKeyTest, StoredPolicyReadsBackEachCode)
{
    for (bool file : kBackends) {
        SCOPED_TRACE(nameOf(file));
        KeyWorld world(file);
        // Without a key the policy is nullopt, and the description carries the not-found status in
        // place of an exception.
        EXPECT_EQ(IdentityKey::storedPolicy(), std::nullopt);
        auto none = IdentityKey::describeStoredAccessControl();
        EXPECT_EQ(none.status, Keychain::itemNotFound);
        EXPECT_EQ(none.description, std::nullopt);

        for (PresencePolicy policy : allCases<PresencePolicy>()) {
            SCOPED_TRACE(static_cast<int>(policy));
            IdentityKey::create(policy);
            EXPECT_EQ(IdentityKey::storedPolicy(), policy);
            // Creation refuses to replace an existing key, so each round has to remove its own
            // before the next policy can be stored.
            IdentityKey::remove();
        }

        IdentityKey::create(PresencePolicy::userPresence);
        auto described = IdentityKey::describeStoredAccessControl();
        EXPECT_EQ(described.status, Keychain::success);
        // The number holds two bits, 0x40000000 and 0x10, and the text lists two names for them.
        // The match is on the exact string, so a change in wording or order fails here.
        EXPECT_EQ(described.description,
                  "flags 0x40000010 (privateKeyUsage devicePasscode); accessible whenUnlockedThisDeviceOnly");
        // A failed attribute read also gives nullopt although a key is stored, so nullopt alone
        // does not prove that there is no key.
        world.store->failNext(KeyStore::Operation::attributes, Keychain::interactionNotAllowed);
        EXPECT_EQ(IdentityKey::storedPolicy(), std::nullopt);
    }
}

TEST(IdentityKeyTest, SigningAsksThePersonAndCancellingIsDenied)
{
    for (bool file : kBackends) {
        SCOPED_TRACE(nameOf(file));
        KeyWorld world(file);
        IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
        const Bytes message = bytesOf("[\"tag\",\"field\"]");

        // The first signature takes the allow and the second takes the cancel.
        world.gate->script({PresenceAnswer::allow, PresenceAnswer::cancel});
        const Bytes signature = key.sign(message, "Sign the answer");
        EXPECT_TRUE(IdentityKey::verify(signature, message, key.publicKeyDER()));
        ASSERT_EQ(world.gate->requests().size(), 1u);
        EXPECT_EQ(world.gate->requests()[0].prompt, "Sign the answer");

        // Signing with the key value reports a cancel as denied. The session path reports the same
        // answer as a SigningError with a status code.
        EXPECT_EQ(failureOf([&] { key.sign(message, "Sign the answer"); }), IdentityKey::Failure::denied());

        // One context: one question for several signatures within its window.
        auto context = IdentityKey::authContext("Sign three things", 60);
        world.gate->script({PresenceAnswer::allow});
        // The signatures fall at 0, 20 and 40 seconds, all inside the 60-second window, so the
        // single scripted answer covers the three of them.
        for (int i = 0; i < 3; ++i) {
            key.sign(message, "Sign", context);
            world.clock.advance(20);
        }
        // The count runs on from the earlier part: one allowed, one cancelled and one for the
        // context makes three.
        EXPECT_EQ(world.gate->requests().size(), 3u);
    }
}

TEST(IdentityKeyTest, AFailedLookupFallsBackToTheHeldKeyOnlyWithoutAContext)
{
    for (bool file : kBackends) {
        SCOPED_TRACE(nameOf(file));
        KeyWorld world(file);
        IdentityKey key = IdentityKey::create(PresencePolicy::none);
        const Bytes message = bytesOf("message");

        // The key is gone from the store; this value still holds it.
        IdentityKey::remove();
        // Without a context the lookup failure is passed over and the held key signs. The
        // signature still verifies against its own public key.
        const Bytes signature = key.sign(message, "Sign");
        EXPECT_TRUE(IdentityKey::verify(signature, message, key.publicKeyDER()));

        auto context = IdentityKey::authContext("Sign", 30);
        // The same missing key with a context is an error: the authentication belongs to a lookup
        // in the store, so falling back would bypass it.
        EXPECT_EQ(failureOf([&] { key.sign(message, "Sign", context); }),
                  IdentityKey::Failure::keychain(Keychain::itemNotFound));

        // Puts a different key under the tag, so the lookup would now succeed were it not for the
        // injected failure. That separates this case from the missing key above.
        IdentityKey::create(PresencePolicy::userPresence);
        world.store->failNext(KeyStore::Operation::find, Keychain::interactionNotAllowed);
        EXPECT_EQ(failureOf([&] { key.sign(message, "Sign", context); }),
                  IdentityKey::Failure::keychain(Keychain::interactionNotAllowed));
        // No question has been asked so far: the first key needs none, and both context calls
        // failed at the lookup.
        EXPECT_TRUE(world.gate->requests().empty());

        // This time the lookup works and the signing operation itself fails. Presence is allowed,
        // so the error cannot be a refusal, and it comes back as underlying even without a
        // context.
        world.store->failNext(KeyStore::Operation::sign, Keychain::param);
        world.gate->script({PresenceAnswer::allow});
        auto failure = failureOf([&] { key.sign(message, "Sign"); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind(), Case::underlying);
    }
}

TEST(IdentityKeyTest, SigningForASessionUsesOnlyTheStoredKey)
{
    KeyWorld world(false);
    const Bytes message = bytesOf("session");
    // Returns the error as a value so that its domain and code can be compared; nullopt means that
    // the call signed.
    auto signingError = [&](const std::any& context) -> std::optional<IdentityKey::SigningError> {
        try {
            IdentityKey::signForSession(message, "Sign", context);
        } catch (const IdentityKey::SigningError& error) {
            return error;
        }
        return std::nullopt;
    };

    // An empty any stands for no context. No key exists yet, and unlike signing with a key value
    // there is no held key to fall back on.
    EXPECT_EQ(signingError({}), IdentityKey::SigningError("NSOSStatusErrorDomain", Keychain::itemNotFound));

    IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    world.gate->script({PresenceAnswer::cancel});
    // A declined question arrives as the status for a user cancel, which is the form that the
    // classifier of failures can read.
    EXPECT_EQ(signingError({}), IdentityKey::SigningError("NSOSStatusErrorDomain", Keychain::userCanceled));

    // Only an authentication context counts as one; any other object is none.
    auto context = IdentityKey::authContext("Sign", 120);
    // Two answers serve three signatures: the first covers both calls with the context, and the
    // second is left for the call whose argument is not a context.
    world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});
    const Bytes first = IdentityKey::signForSession(message, "Sign", std::any(context));
    IdentityKey::signForSession(message, "Sign", std::any(context));
    // One question from the cancelled call plus one for the two context calls makes two.
    EXPECT_EQ(world.gate->requests().size(), 2u);
    IdentityKey::signForSession(message, "Sign", std::any(std::string("not a context")));
    EXPECT_EQ(world.gate->requests().size(), 3u);
    EXPECT_TRUE(IdentityKey::verify(first, message, key.publicKeyDER()));
}

// A failed session signature reaches the person as its sentence: plain words
// for what happened, never the error domain or code, which stay on the error
// for whatever tells a cancel apart.
TEST(IdentityKeyTest, ASessionSignatureThatFailsSaysWhatHappenedInPlainWords)
{
    KeyWorld world(false);
    IdentityKey::create(PresencePolicy::userPresence);
    world.gate->script({PresenceAnswer::cancel});
    try {
        // Passes no context at all, so the gate is asked and its cancel is what ends the call.
        IdentityKey::signForSession(bytesOf("session"), "Make your mark");
        ADD_FAILURE() << "a cancelled confirmation signed";
    } catch (const IdentityKey::SigningError& error) {
        EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
        EXPECT_EQ(error.code(), Keychain::userCanceled);
        // The error has a sentence for a cancel, while the classified kind has no words for it, so
        // code that shows messages must recognise a cancel first.
        EXPECT_STREQ(error.what(), "Confirmation was declined.");
    }

    const std::string la = "com.apple.LocalAuthentication";
    // Builds errors directly to cover codes that the scripted gate does not produce. The two
    // cancel codes share one sentence, and codes without a sentence of their own, such as -25308
    // and -1, fall back to the general one.
    const struct {
        std::string domain;
        std::int64_t code;
        const char* sentence;
    } rows[] = {
        {la, -2, "Confirmation was declined."},
        {la, -4, "Confirmation was declined."},
        {la, -10, "That took too long, so nothing was signed. Try again."},
        {"NSOSStatusErrorDomain", -25300,
         "This Mac can no longer sign for your mark. Remove it from another device and add it again."},
        {"NSOSStatusErrorDomain", -25308, "This Mac could not sign. Nothing was changed."},
        {"NSOSStatusErrorDomain", -1, "This Mac could not sign. Nothing was changed."},
        {"NSCocoaErrorDomain", 4, "This Mac could not sign. Nothing was changed."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.domain + " " + std::to_string(row.code));
        const IdentityKey::SigningError error(row.domain, row.code);
        EXPECT_STREQ(error.what(), row.sentence);
        // Choosing a sentence must not alter the domain and code, since callers compare them.
        EXPECT_EQ(error.domain(), row.domain);
        EXPECT_EQ(error.code(), row.code);
    }
}

TEST(IdentityKeyTest, VerifyAcceptsDERAndRawAndRefusesTheRest)
{
    KeyWorld world(false);
    IdentityKey key = IdentityKey::create(PresencePolicy::none);
    const Bytes message = bytesOf("the signed bytes");
    const Bytes der = key.sign(message, "Sign");
    // Converts the signature just made into its fixed form: two 32-byte numbers side by side, 64
    // bytes in all.
    const Bytes raw = IdentityKey::parseSignature(der)->raw();
    ASSERT_EQ(raw.size(), 64u);
    // One extra zero byte gives 65, and the row that drops a byte gives 63, so both neighbours of
    // the accepted length are tried.
    Bytes longer = raw;
    longer.push_back(0);
    Bytes malformedKey = key.publicKeyDER();
    // Byte 30 lies past the 26-byte header and the point marker at index 26, so this alters the X
    // coordinate and leaves the length and header intact.
    malformedKey[30] ^= 0xFF;

    struct Case {
        const char* name;
        Bytes signature;
        Bytes message;
        Bytes publicKey;
        bool valid;
    };
    // Each refused row changes one argument of an accepted row, so its failure has a single cause.
    // Bad input must give false and not an exception.
    const Case cases[] = {
        {"DER", der, message, key.publicKeyDER(), true},
        {"raw", raw, message, key.publicKeyDER(), true},
        {"raw of 63 bytes", Bytes(raw.begin(), raw.end() - 1), message, key.publicKeyDER(), false},
        {"raw of 65 bytes", longer, message, key.publicKeyDER(), false},
        {"wrong message", der, bytesOf("other bytes"), key.publicKeyDER(), false},
        {"malformed key", der, message, malformedKey, false},
        {"key as X9.63 point", der, message, key.publicKeyX963(), false},
        {"empty signature", {}, message, key.publicKeyDER(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdentityKey::verify(c.signature, c.message, c.publicKey), c.valid);
    }
    // Neither array can be read: the length is not the 64 of the raw form, and a DER signature
    // starts with 0x30, not with 1.
    EXPECT_FALSE(IdentityKey::parseSignature(Bytes(63, 1)).has_value());
    EXPECT_FALSE(IdentityKey::parseSignature(Bytes(65, 1)).has_value());
}

} } // namespace
