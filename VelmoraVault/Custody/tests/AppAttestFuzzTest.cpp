/*
 * Feeds random and damaged bytes to the attestation readers and to both verifiers, accepting a
 * normal return or a Failure whose code is known. The random engines start from fixed seeds, so a
 * failing round comes back on the next run. One test uses pure random bytes; the other damages a
 * sample made by TestAuthority, first whole, then one part at a time. That test ends with
 * CustodyVerifier, where a refusal is the only outcome accepted.
 */
#include "VelmoraVault/Custody/AppAttest.h"
#include "VelmoraVault/Custody/CustodyVerifier.h"

#include "AttestationFixture.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::AppAttest;
namespace cbor = velmora::test::cbor;

// Bad input of any shape must end in a failure value: no crash, no read past
// a buffer (the sanitizer build runs these too), no exception of another type.

namespace {

// A code missing from this set fails the tests, so a new failure code in the verifier has to be
// added here too.
const std::set<std::string> verifierCodes = {"key-id", "input", "cbor", "format", "x509", "chain",
                                             "expired", "nonce", "auth-data", "trailing", "rp-id", "counter",
                                             "aaguid", "credential-id", "cose", "extensions", "category", "acl"};

const std::vector<std::string> allApps{phoneAppID, watchAppID, desktopAppID};

Bytes randomBytes(std::mt19937& rng, std::size_t size)
{
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

// Takes its input by value, so the caller's sample stays intact and damage does not build up
// between rounds. The loop stops once the bytes are empty, because the modulo by the size would
// then divide by zero. An edit may write the byte that was already there, so the result can equal
// the input.
Bytes mutated(std::mt19937& rng, Bytes input)
{
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits && !input.empty(); ++k) {
        const std::size_t at = rng() % input.size();
        switch (rng() % 5) {
        case 0: input[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: input[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: input.erase(input.begin() + static_cast<long>(at)); break;
        case 3: input.insert(input.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng())); break;
        // Cuts to between 0 and size - 1 bytes, so this edit shortens the input and may empty it.
        case 4: input.resize(at); break;
        }
    }
    return input;
}

// Runs the verifier and reports whether it ended in a result or a known failure.
void expectFailureValue(const Bytes& object, const Bytes& hash, const Bytes& keyID)
{
    // Only Failure is caught: any other exception leaves the function and fails the running test.
    // A normal return passes as well, since a mutation may change nothing.
    try {
        verify(object, hash, keyID, allApps, Date{test::TestAuthority::validAt}, true, {"production", "development"},
               test::TestAuthority::shared().rootDER());
    } catch (const Failure& f) {
        EXPECT_TRUE(verifierCodes.count(f.code)) << f.code << ": " << f.detail;
    }
}

// Every reader on the same bytes: each either reads or fails with its own value.
void readAll(const Bytes& input)
{
    try {
        CBOR::readWhole(input);
    } catch (const Failure& f) {
        EXPECT_EQ(f.code, "cbor");
    }
    try {
        const Certificate c = Certificate::parse(input);
        // The extension readers run after parsing, each in its own try, so a failure in isCA does
        // not keep mayIssue and osInfo from seeing the same certificate.
        for (const auto& step : {0, 1, 2}) {
            try {
                if (step == 0)
                    c.isCA();
                else if (step == 1)
                    c.mayIssue();
                else
                    c.osInfo();
            } catch (const Failure& f) {
                EXPECT_EQ(f.code, "x509");
            }
        }
    } catch (const Failure& f) {
        EXPECT_EQ(f.code, "x509");
    }
    try {
        // 48 bytes is the width of one P-384 coordinate. Signature errors carry "chain", unlike
        // the "x509" of the certificate readers.
        rawSignature(input, 48);
    } catch (const Failure& f) {
        EXPECT_EQ(f.code, "chain");
    }
    for (std::uint32_t n : {1u, 3u}) {
        try {
            explicitOctets(input, n);
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, "x509");
        }
    }
}

} // namespace

TEST(AppAttestFuzzTest, RandomBytesEndInFailureValues)
{
    std::mt19937 rng(20260101);
    for (int i = 0; i < 1500; ++i) {
        // Mostly short inputs, some up to the size limit.
        const std::size_t size = i % 50 == 0 ? rng() % (maxAttestationBytes + 1) : rng() % 96;
        const Bytes input = randomBytes(rng, size);
        readAll(input);
        expectFailureValue(input, Bytes(32, 0), Bytes(32, 0));
    }
}

TEST(AppAttestFuzzTest, MutatedAttestationsEndInFailureValues)
{
    std::mt19937 rng(7);
    const auto& authority = test::TestAuthority::shared();
    test::AttestationSpec spec;
    spec.extensions = cbor::map({{cbor::text("apple_validation_category_01"), cbor::bytes(Bytes{1, 0, 0, 0})}});
    const auto made = authority.make(spec);
    const Bytes receipt{1, 2, 3};

    for (int i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        // The whole object.
        expectFailureValue(mutated(rng, made.object), spec.clientDataHash, made.keyID);
        // One part at a time, so that damage reaches the inner readers.
        const Bytes cred = mutated(rng, made.credentialCert);
        const Bytes ca = mutated(rng, made.intermediateCert);
        const Bytes auth = mutated(rng, made.authData);
        readAll(cred);
        // The object is encoded again around the damaged part, so its outer CBOR lengths fit.
        // Damage to the finished object often breaks that frame before an inner reader runs.
        expectFailureValue(test::attestationObject(cred, made.intermediateCert, receipt, cbor::bytes(made.authData)),
                           spec.clientDataHash, made.keyID);
        expectFailureValue(test::attestationObject(made.credentialCert, ca, receipt, cbor::bytes(made.authData)),
                           spec.clientDataHash, made.keyID);
        expectFailureValue(test::attestationObject(made.credentialCert, made.intermediateCert, receipt, cbor::bytes(auth)),
                           spec.clientDataHash, made.keyID);
    }

    // Custody verification of a properly signed statement never fails,
    // whatever its attestation holds: it refuses with one of the codes.
    test::TestSigner signer;
    CustodyVerifier::Evidence evidence;
    DeviceStatementFields& st = evidence.statement;
    st.signingKey = base64URLString(signer.publicKeyDER());
    st.noticeKey = "-";
    st.platform = "mac";
    st.presence = "user_presence";
    st.appID = desktopAppID;
    st.appVersion = "1.0 (1)";
    st.attestationStatus = "sent";
    st.attestKeyID = base64URLString(made.keyID);
    st.challenge = "c";
    st.statementAt = "2025-06-15T15:06:40.000Z";
    // Signed once, after every statement field is set. The loop below changes only the
    // attestation, which lies outside the signed statement, so this signature stays valid in each
    // round.
    evidence.signature = signer.sign(Canonical::deviceStatementBytes(st));
    for (int i = 0; i < 300; ++i) {
        evidence.attestation = mutated(rng, made.object);
        // There is no try here: an exception of any type, Failure included, fails the test.
        const auto result = CustodyVerifier::verify(evidence, authority.rootDER());
        ASSERT_EQ(result.kind, CustodyVerifier::CustodyCheck::Kind::refused);
        EXPECT_TRUE(verifierCodes.count(result.code) || result.code == "app-id") << result.code;
    }
}

} } // namespace
