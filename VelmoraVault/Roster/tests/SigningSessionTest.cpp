/*
 * Pins down when a SigningSession lets a key sign. A session is built with a reason, the kinds it
 * may sign, optionally the list version that was shown, and a start time; sign and signList then
 * check each request against these before the key is reached. RecordingKey counts the calls that
 * get that far, so a zero count shows that a refusal came first. Time is passed in as an argument,
 * so the window tests need no waiting. The last test exercises the two key types directly, without
 * a session.
 */
#include "VelmoraVault/Roster/SigningSession.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Roster/SessionKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

using Failure = SigningSession::Failure;
using FailureCase = SigningSession::Failure::Case;

const Date kStart{1'797'051'600};

// A key that records what it was asked and can be told to fail.
class RecordingKey final : public SessionKey {
public:
    Bytes publicSPKI() const override { return inner.publicSPKI(); }
    // The call is counted before the failure is thrown, so calls includes attempts the key
    // refused. The any_cast throws unless the session hands over exactly a
    // std::shared_ptr<AuthContext>. The counters are mutable because signing is const in the
    // interface.
    Bytes sessionSign(const Bytes& data, const std::string& reason, const std::any& context) const override
    {
        ++calls;
        lastReason = reason;
        lastContext = std::any_cast<std::shared_ptr<AuthContext>>(context);
        if (fail) {
            throw SessionKeyFailure("refused");
        }
        return inner.sessionSign(data, reason, context);
    }

    SoftwareSessionKey inner = SoftwareSessionKey::generate();
    bool fail = false;
    mutable int calls = 0;
    mutable std::string lastReason;
    mutable std::shared_ptr<AuthContext> lastContext;
};

// Catches the session's own Failure and nothing else. A SessionKeyFailure passes through and fails
// the test, so an error from the key can't be mistaken for a refusal by the session.
template <class F> std::optional<Failure> failureOf(F&& call)
{
    try {
        call();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Version and previousHash are the fields the list checks vary; the locator and signing time stay
// fixed.
Roster rosterAt(std::int64_t version, std::optional<Bytes> previousHash)
{
    Roster roster;
    roster.version = version;
    roster.locator = "0123456789abcdef";
    roster.previousHash = std::move(previousHash);
    roster.signedAt = kStart;
    return roster;
}

} // namespace

// The texts must survive the round trip and keep this order. Parsing is exact: a different case,
// an underscore or a trailing space gives no kind.
TEST(SignedKind, RawTextsAreTheCaseNamesInOrder)
{
    const std::vector<std::string> expected{"listVersion", "admission", "claim",     "statement", "challenge",
                                            "rekey",       "relay",     "pushDevice", "itemsGrant", "read",
                                            "deviceKey",   "decline",   "block"};
    std::vector<std::string> raw;
    for (SignedKind kind : allCases<SignedKind>()) {
        raw.emplace_back(rawValue(kind));
        EXPECT_EQ(fromRawValue<SignedKind>(rawValue(kind)), kind);
    }
    EXPECT_EQ(raw, expected);
    for (const char* text : {"", "ListVersion", "list_version", "block "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fromRawValue<SignedKind>(text).has_value());
    }
}

TEST(SigningSession, AdmitsSignaturesInsideItsWindowOnly)
{
    struct Case {
        const char* name;
        double offset;
        std::optional<FailureCase> failure;
    };
    // Both ends are inclusive: 5 s before the start and 120 s after it still sign, and one
    // millisecond beyond either is expired.
    const Case cases[] = {
        {"at the start", 0, std::nullopt},
        {"120 s after", 120, std::nullopt},
        {"120.001 s after", 120.001, FailureCase::expired},
        {"5 s before", -5, std::nullopt},
        {"5.001 s before", -5.001, FailureCase::expired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SigningSession session("Approve", {SignedKind::admission}, std::nullopt, kStart);
        RecordingKey key;
        auto failure = failureOf([&] { session.sign(bytesOf("x"), SignedKind::admission, key, kStart.adding(c.offset)); });
        if (!c.failure) {
            EXPECT_FALSE(failure.has_value());
            EXPECT_EQ(key.calls, 1);
            EXPECT_TRUE(session.isValid());
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind(), *c.failure);
        EXPECT_EQ(key.calls, 0);
        // A signature attempted out of time ends the session for good.
        EXPECT_FALSE(session.isValid());
        // This time lies inside the window, yet the answer is now invalidated and no longer
        // expired, so going back to an earlier time can't revive the session.
        EXPECT_EQ(failureOf([&] { session.sign(bytesOf("x"), SignedKind::admission, key, kStart); }),
                  Failure::invalidated());
    }
}

// isValid takes no time, whereas sign and signList judge the window by the moment passed to them.
// A true result therefore doesn't promise that the next signature will be admitted.
TEST(SigningSession, AnOverdueSessionReadsValidUntilItIsUsed)
{
    SigningSession session("Approve", {SignedKind::read}, std::nullopt, kStart);
    EXPECT_TRUE(session.isValid());
    EXPECT_EQ(session.startedAt(), kStart);
    EXPECT_EQ(SigningSession::lifetime, 120);
    EXPECT_EQ(session.reuseDuration(), 0);
    EXPECT_EQ(session.context()->localizedReason(), "Approve");
}

TEST(SigningSession, KindsOutsideTheDeclaredOnesAreRefusedWithoutEndingIt)
{
    SigningSession session("Approve", {SignedKind::admission, SignedKind::listVersion}, std::nullopt, kStart);
    RecordingKey key;
    EXPECT_EQ(failureOf([&] { session.sign(bytesOf("x"), SignedKind::claim, key, kStart); }),
              Failure::notDeclared(SignedKind::claim));
    // Failures compare by the kind they carry as well as by their case; otherwise the check above
    // would accept a refusal that names the wrong kind.
    EXPECT_NE(Failure::notDeclared(SignedKind::claim), Failure::notDeclared(SignedKind::block));
    // A list version never goes through sign, even when it is allowed.
    EXPECT_EQ(failureOf([&] { session.sign(bytesOf("x"), SignedKind::listVersion, key, kStart); }),
              Failure::useSignList());
    EXPECT_TRUE(session.isValid());

    // Signing after two refusals shows that the session is still usable. The key must receive the
    // session's reason and the very same context object, since comparing shared pointers compares
    // identity.
    const Bytes data = bytesOf("admission bytes");
    const Bytes signature = session.sign(data, SignedKind::admission, key, kStart.adding(1));
    EXPECT_TRUE(p256::verify(*p256::Signature::fromDER(signature), data, key.publicSPKI()));
    EXPECT_EQ(key.lastReason, "Approve");
    EXPECT_EQ(key.lastContext, session.context());
}

TEST(SigningSession, InvalidatedSessionsNeverSignAgain)
{
    SigningSession session("Approve", {SignedKind::admission}, std::nullopt, kStart);
    RecordingKey key;
    // Invalidating twice is harmless.
    session.invalidate();
    session.invalidate();
    EXPECT_FALSE(session.isValid());
    EXPECT_EQ(failureOf([&] { session.sign(bytesOf("x"), SignedKind::admission, key, kStart); }),
              Failure::invalidated());
    // This session neither declares list versions nor has a list shown, yet the answer is
    // invalidated: that check comes before the others.
    EXPECT_EQ(failureOf([&] { session.signList(rosterAt(1, std::nullopt), key, kStart); }), Failure::invalidated());
    EXPECT_EQ(key.calls, 0);
    // Its context ends with it, so a confirmation still open fails.
    EXPECT_FALSE(session.context()->isValid());
}

// A list is signed only if its version is the shown version plus one and its previousHash equals
// the shown hash. With version 4 shown, version 5 carrying that hash passes, while 6 or a repeated
// 4 fails. For a new mark, version 0 is shown without a hash, and version 1 must carry none
// either.
TEST(SigningSession, SignsOnlyTheVersionAfterTheOneShown)
{
    const Bytes shownHash(32, 0xab);
    struct Case {
        const char* name;
        std::optional<SigningSession::ListVersion> shown;
        std::set<SignedKind> allows;
        std::int64_t version;
        std::optional<Bytes> previousHash;
        std::optional<Failure> failure;
    };
    const std::set<SignedKind> lists{SignedKind::listVersion};
    const Case cases[] = {
        {"first version of a new mark", SigningSession::ListVersion{0, {}}, lists, 1, std::nullopt, std::nullopt},
        {"first version with a previous hash", SigningSession::ListVersion{0, {}}, lists, 1, shownHash,
         Failure::notTheListShown()},
        {"shown version 0 with a hash", SigningSession::ListVersion{0, shownHash}, lists, 1, std::nullopt,
         Failure::notTheListShown()},
        {"next version linked to the shown hash", SigningSession::ListVersion{4, shownHash}, lists, 5, shownHash,
         std::nullopt},
        {"next version linked elsewhere", SigningSession::ListVersion{4, shownHash}, lists, 5, Bytes(32, 0xcd),
         Failure::notTheListShown()},
        {"next version without a link", SigningSession::ListVersion{4, shownHash}, lists, 5, std::nullopt,
         Failure::notTheListShown()},
        {"a version skipped", SigningSession::ListVersion{4, shownHash}, lists, 6, shownHash,
         Failure::notTheListShown()},
        {"the shown version again", SigningSession::ListVersion{4, shownHash}, lists, 4, shownHash,
         Failure::notTheListShown()},
        {"no list shown", std::nullopt, lists, 1, std::nullopt, Failure::notTheListShown()},
        {"lists not declared", SigningSession::ListVersion{0, {}}, {SignedKind::admission}, 1, std::nullopt,
         Failure::notDeclared(SignedKind::listVersion)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SigningSession session("Change devices", c.allows, c.shown, kStart);
        RecordingKey key;
        const Roster roster = rosterAt(c.version, c.previousHash);
        auto failure = failureOf([&] {
            // The signature must cover the roster's canonical bytes, so it is verified against
            // those. This check runs only when signList returns; a refusal leaves the lambda
            // before it.
            const Bytes signature = session.signList(roster, key, kStart.adding(30));
            EXPECT_TRUE(p256::verify(*p256::Signature::fromDER(signature), roster.canonicalBytes(), key.publicSPKI()));
        });
        EXPECT_EQ(failure, c.failure);
        // A refused list never reaches the key and, unlike an expired attempt, leaves the session
        // valid.
        EXPECT_EQ(key.calls, c.failure ? 0 : 1);
        EXPECT_TRUE(session.isValid());
    }
}

// The single list signature is used up by the attempt, not by its success. If a failing key gave
// it back, a session could ask the key again for another list.
TEST(SigningSession, OneListVersionPerSessionEvenWhenTheKeyFails)
{
    const Roster first = rosterAt(1, std::nullopt);
    {
        SigningSession session("Change devices", {SignedKind::listVersion}, SigningSession::ListVersion{0, {}}, kStart);
        RecordingKey key;
        session.signList(first, key, kStart);
        // The same roster still follows the shown version 0, so the count alone is what refuses
        // it.
        EXPECT_EQ(failureOf([&] { session.signList(first, key, kStart); }), Failure::secondListVersion());
    }
    {
        SigningSession session("Change devices", {SignedKind::listVersion}, SigningSession::ListVersion{0, {}}, kStart);
        RecordingKey key;
        key.fail = true;
        // The key's own exception reaches the caller unchanged, not wrapped in a Failure.
        EXPECT_THROW(session.signList(first, key, kStart), SessionKeyFailure);
        key.fail = false;
        EXPECT_EQ(failureOf([&] { session.signList(first, key, kStart); }), Failure::secondListVersion());
        // The one call is the failed attempt; the retry was turned away before the key, although
        // the key would have signed by then.
        EXPECT_EQ(key.calls, 1);
    }
}

// Checking for an earlier list signature and marking this one must be a single atomic step. If
// they were separate, two threads could both find the session unused and both sign.
TEST(SigningSession, ConcurrentListSignaturesLetOnlyOneThrough)
{
    auto session = std::make_shared<SigningSession>("Change devices", std::set<SignedKind>{SignedKind::listVersion},
                                                    SigningSession::ListVersion{0, {}}, kStart);
    const SoftwareSessionKey key = SoftwareSessionKey::generate();
    const Roster first = rosterAt(1, std::nullopt);
    std::atomic<int> signedCount{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            try {
                session->signList(first, key, kStart);
                ++signedCount;
            } catch (const Failure& failure) {
                // Any other Failure is counted nowhere, so the 1 and 7 expected below also prove
                // that each loser was refused for this reason.
                if (failure == Failure::secondListVersion()) {
                    ++refused;
                }
            }
        });
    }
    // The threads hold references to the locals above, so they must be joined before the counts
    // are read and the test returns.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(signedCount.load(), 1);
    EXPECT_EQ(refused.load(), 7);
}

TEST(SessionKeys, SoftwareAndHardwareKeysSignWithoutAsking)
{
    const SoftwareSessionKey software = SoftwareSessionKey::generate();
    const EnclaveSessionKey enclave = EnclaveSessionKey::make();
    const std::vector<const SessionKey*> keys{&software, &enclave};
    const Bytes data = bytesOf("statement");
    for (const SessionKey* key : keys) {
        const Bytes spki = key->publicSPKI();
        // An uncompressed P-256 point takes 65 bytes (04, x, y), and the fixed SPKI header in
        // front of it takes 26.
        EXPECT_EQ(spki.size(), 91u);
        // The empty std::any shows that these keys sign without an AuthContext, unlike
        // RecordingKey, whose cast would throw here.
        const Bytes signature = key->sessionSign(data, "ignored", std::any());
        auto parsed = p256::Signature::fromDER(signature);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_TRUE(p256::verify(*parsed, data, spki));
        EXPECT_FALSE(p256::verify(*parsed, bytesOf("other"), spki));
    }
    EXPECT_NE(software.publicSPKI(), enclave.publicSPKI());
}

} } // namespace
