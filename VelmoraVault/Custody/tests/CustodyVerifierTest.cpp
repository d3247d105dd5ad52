/*
 * Checks how the custody verifier judges signed device statements together with synthetic
 * attestations. Attested builds a statement, has the test authority attest the hash of it, and
 * hands out evidence signed over the statement, optionally edited first. The check helper then
 * verifies that evidence against the test root instead of the embedded one. Results are of three
 * kinds: confirmed with a custody class, refused with the name of the failed check, or unchecked
 * when the statement makes no checkable claim.
 */
#include "VelmoraVault/Custody/CustodyVerifier.h"

#include "AttestationFixture.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::CustodyVerifier::CustodyCheck;
using velmora::CustodyVerifier::Evidence;
using velmora::test::AttestationSpec;
using velmora::test::TestAuthority;

namespace {

// 2025-06-15T15:06:40Z, inside every default validity period of the fixture.
constexpr const char* statementTime = "2025-06-15T15:06:40.000Z";

// The defaults describe the desktop app. A row can give just the leading fields, as {"iphone",
// AppAttest::phoneAppID} does, and keep status and time.
struct Device {
    std::string platform = "mac";
    std::string appID = AppAttest::desktopAppID;
    std::string status = "sent";
    std::string statementAt = statementTime;
};

// A device statement signed by a fresh key, attested under the test root with
// the fixture's recipe (its client data hash is the statement's own).
class Attested {
public:
    // Takes the spec by value because it installs its own hash callback, leaving the caller's copy
    // unchanged.
    Attested(const Device& device, AttestationSpec spec)
    {
        m_statement.signingKey = base64URLString(m_signer.publicKeyDER());
        m_statement.wrappingKey = "";
        m_statement.noticeKey = "-";
        m_statement.platform = device.platform;
        m_statement.presence = "user_presence";
        m_statement.appID = device.appID;
        m_statement.appVersion = "2.1 (57)";
        m_statement.attestationStatus = device.status;
        m_statement.challenge = "challenge-1";
        m_statement.statementAt = device.statementAt;
        // The hash covers the key id, which is known only once the fixture has made the credential
        // key, so it has to be computed through a callback. The other statement fields must be
        // final before make is called.
        spec.clientDataHashFor = [this](const Bytes& keyID) {
            DeviceStatementFields s = m_statement;
            s.attestKeyID = base64URLString(keyID);
            return sha256(Canonical::deviceStatementBytes(s));
        };
        const auto made = TestAuthority::shared().make(spec);
        // Stores the id the callback hashed. The statement now matches the attested one; another
        // field changed from here on would break the match.
        m_statement.attestKeyID = base64URLString(made.keyID);
        m_attestation = made.object;
    }

    // The evidence, after `edit` changed the statement (the signature is made
    // over the edited statement).
    Evidence evidence(const std::function<void(DeviceStatementFields&)>& edit = {}) const
    {
        DeviceStatementFields s = m_statement;
        if (edit)
            edit(s);
        // Signed after the edit, so the signature always fits the statement while the attestation
        // still binds the unedited one. This lets a test reach the attestation checks with a
        // changed statement.
        return Evidence{s, m_signer.sign(Canonical::deviceStatementBytes(s)), m_attestation};
    }

    const velmora::test::TestSigner& signer() const { return m_signer; }

private:
    velmora::test::TestSigner m_signer;
    DeviceStatementFields m_statement;
    Bytes m_attestation;
};

CustodyCheck check(const Evidence& evidence)
{
    return CustodyVerifier::verify(evidence, TestAuthority::shared().rootDER());
}

// A spec for the phone app. It leaves out the ACL extension, which the phone app is confirmed
// without but the desktop app is refused without. Passing std::nullopt leaves the system name out.
AttestationSpec phone(std::optional<std::string> os = std::string("iphoneos"))
{
    AttestationSpec spec;
    spec.appID = AppAttest::phoneAppID;
    spec.osName = std::move(os);
    spec.omitACL = true;
    return spec;
}

Custody custody(const char* cls, std::optional<std::string> reason = std::nullopt)
{
    return Custody(cls, std::move(reason), std::nullopt);
}

} // namespace

// The custody class depends on the app, the platform the statement names and the system the
// certificate names. An attestation can hold and still be confirmed only as "not_attested", when
// the system is missing or not recognized, while a contradiction between platform and app is
// refused.
TEST(CustodyVerifierTest, ConfirmsVerifiedAttestations)
{
    AttestationSpec development;
    development.development = true;
    AttestationSpec watch = phone("watchos");
    watch.appID = AppAttest::watchAppID;

    struct Case {
        const char* name;
        Device device;
        AttestationSpec spec;
        CustodyCheck expected;
    };
    const Case cases[] = {
        {"desktop, production", {}, {}, CustodyCheck::confirmed(custody("apple_attested"))},
        {"desktop, development", {}, development, CustodyCheck::confirmed(custody("apple_attested_development"))},
        {"phone app on a phone", {"iphone", AppAttest::phoneAppID}, phone(), CustodyCheck::confirmed(custody("apple_attested"))},
        {"phone app on a Mac", {"mac", AppAttest::phoneAppID}, phone(), CustodyCheck::confirmed(custody("apple_attested"))},
        {"phone app said to be a watch", {"watch", AppAttest::phoneAppID}, phone(), CustodyCheck::refused("platform-mismatch")},
        {"watch on an unknown system", {"watch", AppAttest::watchAppID}, watch, CustodyCheck::confirmed(custody("not_attested", "os_unknown"))},
        {"no OS named", {"iphone", AppAttest::phoneAppID}, phone(std::nullopt), CustodyCheck::confirmed(custody("not_attested", "os_unknown"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, with its own signing key and attestation.
        const Attested attested(c.device, c.spec);
        EXPECT_EQ(check(attested.evidence()), c.expected);
    }

    // The watch identifier is not one the phone system admits.
    AttestationSpec watchOnPhoneOS = phone();
    // The system name stays "iphoneos". With "watchos" the same identifier gives "os_unknown"
    // above; here it is a refusal.
    watchOnPhoneOS.appID = AppAttest::watchAppID;
    EXPECT_EQ(check(Attested({"watch", AppAttest::watchAppID}, watchOnPhoneOS).evidence()),
              CustodyCheck::refused("platform-mismatch"));
}

// Each row spoils one thing in otherwise good evidence. The result must be unchecked, not refused,
// even where a valid attestation is still attached.
TEST(CustodyVerifierTest, StatementsThatClaimNoAttestationAreUnchecked)
{
    const Attested attested({}, {});
    struct Case {
        const char* name;
        // Changes the evidence after signing, unlike the edit passed to Attested::evidence, which
        // runs before it.
        std::function<void(Evidence&)> edit;
    };
    const Case cases[] = {
        {"unsupported with an attestation", [](Evidence& e) { e.statement.attestationStatus = "unsupported"; }},
        {"unreachable with an attestation", [](Evidence& e) { e.statement.attestationStatus = "unreachable"; }},
        {"sent without an attestation", [](Evidence& e) { e.attestation.reset(); }},
        {"sent without a key id", [](Evidence& e) { e.statement.attestKeyID.reset(); }},
        {"key id \"-\"", [](Evidence& e) { e.statement.attestKeyID = "-"; }},
        {"key id padded", [](Evidence& e) { *e.statement.attestKeyID += "="; }},
        {"time without the final Z", [](Evidence& e) { e.statement.statementAt.pop_back(); }},
        {"time without a calendar day", [](Evidence& e) { e.statement.statementAt = "2025-02-30T00:00:00Z"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Evidence e = attested.evidence();
        c.edit(e);
        // Even a signature over the edited statement does not make these checkable.
        e.signature = Bytes{};
        // Since the signature is empty, this also shows that these cases are settled before the
        // signature is looked at; otherwise the answer would be refused as "input".
        EXPECT_EQ(check(e), CustodyCheck::unchecked());
    }
}

TEST(CustodyVerifierTest, RefusesBadSignaturesBeforeLookingAtTheAttestation)
{
    const Attested attested({}, {});
    Evidence otherBytes = attested.evidence();
    // A well-formed signature by the right key, but over other bytes.
    otherBytes.signature = attested.signer().sign(bytesOf("something else"));
    otherBytes.attestation->back() ^= 0xFF; // would fail as "cbor" if it were read
    EXPECT_EQ(check(otherBytes), CustodyCheck::refused("input"));

    Evidence badKey = attested.evidence();
    // Four characters decode to three bytes, too few for a public key.
    badKey.statement.signingKey = "AAAA";
    EXPECT_EQ(check(badKey), CustodyCheck::refused("input"));

    // Raw r‖s signatures are read as well as DER.
    Evidence raw = attested.evidence();
    // Converts the fixture's DER signature to the fixed-length form, 32 bytes each for r and s.
    raw.signature = p256::Signature::fromDER(raw.signature)->raw();
    EXPECT_EQ(check(raw), CustodyCheck::confirmed(custody("apple_attested")));
}

TEST(CustodyVerifierTest, RefusalsCarryTheFailedCheck)
{
    // A statement naming the desktop app whose attestation was made for the phone app.
    AttestationSpec phoneRp = phone();
    // This spec also lacks the ACL extension that the desktop app needs, yet the reported reason
    // is the app mismatch.
    EXPECT_EQ(check(Attested({"mac", AppAttest::desktopAppID}, phoneRp).evidence()), CustodyCheck::refused("app-id"));

    // Changing the app id after attesting breaks the hash the attestation binds.
    const Attested desktop({}, {});
    // The edited statement is signed again, so the signature holds and the refusal comes from the
    // hash.
    EXPECT_EQ(check(desktop.evidence([](DeviceStatementFields& s) { s.appID = AppAttest::phoneAppID; })),
              CustodyCheck::refused("nonce"));

    // Validity is judged at the statement's own time, whatever today is.
    AttestationSpec later;
    // The statement time is 1'750'000'000, so this certificate becomes valid one second too late.
    later.credNotBefore = 1'750'000'001;
    EXPECT_EQ(check(Attested({}, later).evidence()), CustodyCheck::refused("expired"));
    AttestationSpec earlier;
    // One second too early at the other end.
    earlier.credNotAfter = 1'749'999'999;
    EXPECT_EQ(check(Attested({}, earlier).evidence()), CustodyCheck::refused("expired"));
    AttestationSpec longGone;
    longGone.credNotBefore = 1'749'000'000;
    // Ends exactly at the statement time and is still accepted: the last second counts as valid.
    longGone.credNotAfter = 1'750'000'000;
    EXPECT_EQ(check(Attested({}, longGone).evidence()), CustodyCheck::confirmed(custody("apple_attested")));

    AttestationSpec used;
    // A newly attested key has a counter of 0, so a higher value means it has already been used.
    used.counter = 3;
    EXPECT_EQ(check(Attested({}, used).evidence()), CustodyCheck::refused("counter"));
    AttestationSpec noACL;
    // Same omission as in the phone spec, but here for the desktop app, which needs the extension.
    noACL.omitACL = true;
    EXPECT_EQ(check(Attested({}, noACL).evidence()), CustodyCheck::refused("acl"));

    // The test chain does not lead to the embedded root.
    EXPECT_EQ(CustodyVerifier::verify(desktop.evidence()), CustodyCheck::refused("chain"));
}

} } // namespace
