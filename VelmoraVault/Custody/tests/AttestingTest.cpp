/*
 * Runs the attestation flow against scripted answers and checks the statement, attestation and
 * retry key that come out. A test fills the answer queues, calls Attesting::run with statementFor
 * as the statement builder, then compares the outcome with the recorded calls, so the queues must
 * be loaded first and in the order the flow takes them. ScriptedAttester replaces the whole
 * attester, while ScriptedService sits one level lower, so that AppAttester's own handling of key
 * ids and of its stored record is tested too.
 */
#include "VelmoraVault/Custody/Attesting.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

using Step = std::variant<Bytes, AttestFailure>;

// An attester that answers from a script and records what it was asked.
class ScriptedAttester final : public Attester {
public:
    bool supported = true;
    // Both queues are taken from the front, one entry per call: bytes are returned, a failure is
    // thrown.
    std::deque<Step> keys;
    std::deque<Step> attestations;
    int generateCalls = 0;
    std::vector<std::pair<Bytes, Bytes>> attestCalls; // key id, client data hash

    bool isSupported() const override { return supported; }
    Bytes generateKey() override
    {
        // Counted before the script is read, so a call that throws counts too; two failed
        // generations give 2.
        ++generateCalls;
        return next(keys);
    }
    Bytes attestKey(const Bytes& keyID, const Bytes& hash) override
    {
        // Recorded before answering, so the last entry is the last key tried even when that
        // attempt fails.
        attestCalls.emplace_back(keyID, hash);
        return next(attestations);
    }

private:
    static Bytes next(std::deque<Step>& script)
    {
        // An exhausted script becomes an ordinary attestation failure, since front() on an empty
        // deque is undefined. An unplanned key request still shows up in generateCalls.
        if (script.empty())
            throw AttestFailure::other("script ran out");
        // The entry is copied because pop_front destroys the original before it is returned or
        // thrown.
        Step step = script.front();
        script.pop_front();
        if (auto* failure = std::get_if<AttestFailure>(&step))
            throw *failure;
        return std::get<Bytes>(step);
    }
};

// Builds the statement for the key id and status the flow passes in. The other fields are fixed,
// so two statements differ only where the flow made them differ.
DeviceStatementFields statementFor(const std::optional<std::string>& keyID, const std::string& status)
{
    DeviceStatementFields s;
    s.signingKey = "key";
    s.noticeKey = "-";
    s.platform = "mac";
    s.presence = "user_presence";
    s.appID = "Q4KT9VHM2P.com.corvane.velmora.mac";
    s.appVersion = "1.0 (1)";
    s.attestationStatus = status;
    s.attestKeyID = keyID;
    s.challenge = "c";
    s.statementAt = "2026-01-01T00:00:00.000Z";
    return s;
}

// Both have 32 bytes, the length between the 31 and 33 that AppAttester refuses, and differ in
// content so that a row can tell which key was used.
const Bytes key1(32, 0xA1);
const Bytes key2(32, 0xB2);

} // namespace

// Each row scripts one run. In "attestation fails once", key1 is made, attesting it throws, key2
// is made and its attestation returns {4}: two generations, status "sent", and key2 in the
// statement. An unavailable service ends the run without the second try that other failures get.
TEST(AttestingTest, FlowOutcomes)
{
    struct Case {
        const char* name;
        bool supported;
        std::deque<Step> keys;
        std::deque<Step> attestations;
        int generateCalls;
        std::string status;
        std::optional<Bytes> keyInStatement; // also the one attested last
        std::optional<Bytes> attestation;
        // Set only where a key was made and attesting it met an unavailable service: key1 on the
        // first try, key2 on the second.
        std::optional<Bytes> retryKeyID;
    };
    const Case cases[] = {
        {"unsupported", false, {}, {}, 0, "unsupported", std::nullopt, std::nullopt, std::nullopt},
        {"first try", true, {key1}, {Bytes{1, 2}}, 1, "sent", key1, Bytes{1, 2}, std::nullopt},
        {"key generation fails twice", true, {AttestFailure::other("a"), AttestFailure::other("b")}, {}, 2, "unreachable",
         std::nullopt, std::nullopt, std::nullopt},
        {"key generation fails, then attests", true, {AttestFailure::other("a"), key2}, {Bytes{3}}, 2, "sent", key2, Bytes{3},
         std::nullopt},
        {"service unavailable for a key", true, {AttestFailure::serverUnavailable()}, {}, 1, "unreachable", std::nullopt,
         std::nullopt, std::nullopt},
        {"attestation fails once", true, {key1, key2}, {AttestFailure::other("x"), Bytes{4}}, 2, "sent", key2, Bytes{4},
         std::nullopt},
        {"attestation fails twice", true, {key1, key2}, {AttestFailure::other("x"), AttestFailure::other("y")}, 2,
         "unreachable", std::nullopt, std::nullopt, std::nullopt},
        {"service unavailable while attesting", true, {key1}, {AttestFailure::serverUnavailable()}, 1, "unreachable",
         std::nullopt, std::nullopt, key1},
        {"service unavailable on the retry's attestation", true, {key1, key2},
         {AttestFailure::other("x"), AttestFailure::serverUnavailable()}, 2, "unreachable", std::nullopt, std::nullopt, key2},
        {"retry's key generation fails", true, {key1, AttestFailure::other("k")}, {AttestFailure::other("x")}, 2,
         "unreachable", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAttester attester;
        attester.supported = c.supported;
        attester.keys = c.keys;
        attester.attestations = c.attestations;
        const Attesting::Outcome out = Attesting::run(attester, statementFor);

        EXPECT_EQ(attester.generateCalls, c.generateCalls);
        EXPECT_EQ(out.statement.attestationStatus, c.status);
        // A key held for retry stays out of the statement: those rows have a retryKeyID but no
        // attestKeyID.
        EXPECT_EQ(out.statement.attestKeyID,
                  c.keyInStatement ? std::optional<std::string>(base64URLString(*c.keyInStatement)) : std::nullopt);
        EXPECT_EQ(out.attestation, c.attestation);
        EXPECT_EQ(out.retryKeyID, c.retryKeyID);
        if (c.keyInStatement) {
            // The attestation binds the hash of exactly the statement returned.
            ASSERT_FALSE(attester.attestCalls.empty());
            EXPECT_EQ(attester.attestCalls.back().first, *c.keyInStatement);
            // Recomputed from the returned statement, so it fails if a field changes after hashing
            // or if the retry reuses the hash made for key1.
            EXPECT_EQ(attester.attestCalls.back().second, sha256(Canonical::deviceStatementBytes(out.statement)));
            // 32 bytes are 256 bits, which take 43 base64url characters of 6 bits without padding.
            EXPECT_EQ(out.statement.attestKeyID->size(), 43u);
        }
    }
}

TEST(AttestingTest, NoAttesterIsNeverAskedForAKey)
{
    NoAttester attester;
    EXPECT_FALSE(attester.isSupported());
    EXPECT_EQ(Attesting::run(attester, statementFor).statement.attestationStatus, "unsupported");
    try {
        attester.generateKey();
        // Reached only if nothing was thrown; it fails the test and returns from it.
        FAIL();
    } catch (const AttestFailure& f) {
        EXPECT_EQ(f, AttestFailure::other("not supported"));
    }
}

namespace {

// The operating system's service, answering from a script.
class ScriptedService final : public AppAttestService {
public:
    // These queues have no guard for running empty, so a test must queue an entry for each call it
    // causes.
    std::deque<std::variant<std::string, Error>> keys;
    std::deque<std::variant<Bytes, Error>> attestations;
    std::vector<std::string> attestedKeyTexts;

    bool isSupported() const override { return true; }
    std::string generateKey() override
    {
        auto step = keys.front();
        keys.pop_front();
        if (auto* e = std::get_if<Error>(&step))
            throw *e;
        return std::get<std::string>(step);
    }
    Bytes attestKey(const std::string& keyIDBase64, const Bytes&) override
    {
        attestedKeyTexts.push_back(keyIDBase64);
        auto step = attestations.front();
        attestations.pop_front();
        if (auto* e = std::get_if<Error>(&step))
            throw *e;
        return std::get<Bytes>(step);
    }
};

// Reads the record under the names AppAttester uses; no value means nothing is stored.
std::optional<Bytes> storedKeyID(SecretStore& store)
{
    const auto read = store.read(AppAttester::keyIDService, AppAttester::keyIDAccount);
    if (!read.item)
        return std::nullopt;
    return read.item->data;
}

} // namespace

// The steps share one service, store and attester, and each starts from the record the previous
// one left, so their order matters.
TEST(AttestingTest, PlatformAttesterKeysAndTheirRecord)
{
    auto service = std::make_shared<ScriptedService>();
    auto store = std::make_shared<MemorySecretStore>();
    AppAttester attester(service, store);

    // Identifiers of 31 and 33 bytes are refused, and the flow retries once.
    service->keys = {base64String(Bytes(31, 1)), base64String(Bytes(33, 1))};
    EXPECT_EQ(Attesting::run(attester, statementFor).statement.attestationStatus, "unreachable");
    // An empty queue shows that the second identifier was asked for as well.
    EXPECT_TRUE(service->keys.empty());
    EXPECT_EQ(storedKeyID(*store), std::nullopt);
    service->keys = {"not base64!"};
    try {
        attester.generateKey();
        FAIL();
    } catch (const AttestFailure& f) {
        EXPECT_EQ(f, AttestFailure::other("key id"));
    }

    // A made key is recorded, replacing the previous record.
    service->keys = {base64String(key1), base64String(key2)};
    EXPECT_EQ(attester.generateKey(), key1);
    EXPECT_EQ(attester.generateKey(), key2);
    EXPECT_EQ(storedKeyID(*store), key2);
    // This accessibility class keeps the item on this device, readable once it has been unlocked
    // after a restart.
    EXPECT_EQ(store->read(AppAttester::keyIDService, AppAttester::keyIDAccount).item->accessibility,
              Keychain::Accessibility::afterFirstUnlockThisDeviceOnly);

    // The key goes to the service as padded standard base64; an unavailable
    // service keeps the record, any other failure removes it.
    service->attestations = {AppAttestService::Error{4, "unavailable"}};
    try {
        // The hash content does not matter here, because ScriptedService ignores that argument.
        attester.attestKey(key2, Bytes(32, 0));
        FAIL();
    } catch (const AttestFailure& f) {
        EXPECT_EQ(f.kind(), AttestFailure::Kind::serverUnavailable);
    }
    // The same 32 bytes take 44 characters here, with one "=" at the end, against 43 in the
    // statement.
    EXPECT_EQ(service->attestedKeyTexts.back(), base64String(key2));
    EXPECT_EQ(storedKeyID(*store), key2);
    service->attestations = {AppAttestService::Error{3, "invalid key"}};
    try {
        attester.attestKey(key2, Bytes(32, 0));
        FAIL();
    } catch (const AttestFailure& f) {
        // The service's own message is carried into the failure.
        EXPECT_EQ(f, AttestFailure::other("invalid key"));
    }
    EXPECT_EQ(storedKeyID(*store), std::nullopt);

    // Code 4 on key generation is an unavailable service: no retry.
    service->keys = {AppAttestService::Error{4, "unavailable"}, base64String(key1)};
    const auto out = Attesting::run(attester, statementFor);
    EXPECT_EQ(out.statement.attestationStatus, "unreachable");
    // The unused second key shows that the flow stopped after one request.
    EXPECT_EQ(service->keys.size(), 1u);
}

// Uses the real platform service, so it passes only on a computer where that service reports no
// support. The run must then yield no key id, attestation or retry key.
TEST(AttestingTest, ThisComputerCannotAttest)
{
    AppAttester attester(AppAttestService::platform(), std::make_shared<MemorySecretStore>());
    EXPECT_FALSE(attester.isSupported());
    const auto out = Attesting::run(attester, statementFor);
    EXPECT_EQ(out.statement.attestationStatus, "unsupported");
    EXPECT_EQ(out.statement.attestKeyID, std::nullopt);
    EXPECT_EQ(out.attestation, std::nullopt);
    EXPECT_EQ(out.retryKeyID, std::nullopt);
}

} } // namespace
