/*
 * These tests drive an attestation verifier with synthetic attestations and compare either the
 * returned result or the exact failure. A recipe goes to the shared test authority, which builds
 * and signs the object; a Call then carries that object with the caller-side inputs, and run()
 * hands them to verify. Changes to the recipe are therefore covered by the test signatures, while
 * changes to the Call happen afterwards and leave the certificates as signed. The failure tables
 * check both that single defects are reported by code and detail and which check wins when several
 * defects are present.
 */
#include "VelmoraVault/Custody/AppAttest.h"

#include "AttestationFixture.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::AppAttest;
using velmora::test::AttestationSpec;
using velmora::test::TestAuthority;
namespace cbor = velmora::test::cbor;
namespace der = velmora::test::der;

namespace {

// The default recipe yields the desktop identifier, which stands last here, so an ordinary desktop
// verification also has to get past two identifiers that do not match.
const std::vector<std::string> allApps{phoneAppID, watchAppID, desktopAppID};
const std::vector<std::string> bothEnvironments{"production", "development"};

// The inputs of one verification, defaulting to those that accept a fixture
// attestation made from the default recipe.
struct Call {
    // The first three fields have no usable default: they must come from the same generated
    // attestation, because the nonce covers the client data hash and the key ID is the hash of a
    // freshly generated key. callFor fills them together.
    Bytes object;
    Bytes clientDataHash;
    Bytes keyID;
    std::vector<std::string> appIDs = allApps;
    Date validityTime{TestAuthority::validAt};
    bool allowEmptyReceipt = true;
    std::vector<std::string> environments = bothEnvironments;
    // This has to be the root of the same shared authority that signed the object. Its keys are
    // generated at run time, so no fixed copy of the root could be stored in the test.
    Bytes root = TestAuthority::shared().rootDER();

    // The root is passed explicitly here. A direct verify call that leaves out the last argument
    // uses the embedded root instead, and the last test relies on that difference.
    Result run() const
    {
        return verify(object, clientDataHash, keyID, appIDs, validityTime, allowEmptyReceipt, environments, root);
    }
};

// Takes the hash from spec.clientDataHash, which is the one bound into the nonce as long as the
// recipe sets no clientDataHashFor. A recipe that does set it needs the hash computed for the
// generated key ID put into the Call instead.
Call callFor(const AttestationSpec& spec)
{
    const auto made = TestAuthority::shared().make(spec);
    Call call;
    call.object = made.object;
    call.clientDataHash = spec.clientDataHash;
    call.keyID = made.keyID;
    return call;
}

// Success is turned into the sentinel code "none", so a table row expecting a failure reports a
// readable mismatch when verification succeeds. Only Failure is caught; another exception type,
// such as a runtime_error from the fixture, reaches the test framework and fails the test.
Failure failureOf(const Call& call)
{
    try {
        call.run();
    } catch (const Failure& f) {
        return f;
    }
    return Failure("none", "verified");
}

// The access control extension is left out together with the OS name change, since the default
// recipe would otherwise still carry the desktop one.
AttestationSpec phoneSpec()
{
    AttestationSpec spec;
    spec.appID = phoneAppID;
    spec.osName = "iphoneos";
    spec.omitACL = true;
    return spec;
}

} // namespace

TEST(AppAttestVerifierTest, DesktopAttestationVerifies)
{
    AttestationSpec spec;
    // The category is four bytes with the least significant first: 1, 0, 0, 0 must be read as 1,
    // whereas the opposite byte order would give 16777216.
    spec.extensions = cbor::map({{cbor::text("apple_validation_category_01"), cbor::bytes(Bytes{1, 0, 0, 0})},
                                 {cbor::text("apple_bundle_version_01"), cbor::text("2.1 (57)")}});
    const auto made = TestAuthority::shared().make(spec);
    Call call;
    call.object = made.object;
    call.clientDataHash = spec.clientDataHash;
    call.keyID = made.keyID;
    const Result r = call.run();
    EXPECT_EQ(r.appID, desktopAppID);
    EXPECT_EQ(r.environment, "production");
    EXPECT_EQ(r.osName, "macosx");
    EXPECT_EQ(r.osVersion, "15.4");
    EXPECT_EQ(r.validationCategory, 1u);
    EXPECT_EQ(r.bundleVersion, "2.1 (57)");
    // The reported key is the whole encoded point, 65 bytes for P-256 including the leading format
    // byte, and not just the two coordinates.
    EXPECT_EQ(r.publicKey, made.credentialPoint);
    EXPECT_EQ(r.receipt, (Bytes{0x30, 0x01, 0x02}));
    EXPECT_TRUE(r.macRuleApplied);
}

TEST(AppAttestVerifierTest, PhoneAttestationVerifiesWithoutTheDesktopRule)
{
    AttestationSpec spec = phoneSpec();
    // This flag changes the 16-byte aaguid in the authenticator data, from which the expected
    // environment name is derived.
    spec.development = true;
    spec.receipt = {};
    Call call = callFor(spec);
    const Result r = call.run();
    EXPECT_EQ(r.appID, phoneAppID);
    EXPECT_EQ(r.environment, "development");
    EXPECT_EQ(r.osName, "iphoneos");
    EXPECT_FALSE(r.macRuleApplied);
    EXPECT_FALSE(r.validationCategory.has_value());
    EXPECT_TRUE(r.receipt.empty());

    // The same empty receipt is refused when the caller does not allow it.
    call.allowEmptyReceipt = false;
    // Only the caller's flag differs from the successful run above. The object is reused
    // unchanged, so the refusal can come from nothing but the receipt policy.
    EXPECT_EQ(failureOf(call), Failure("format", "empty receipt"));

    // The first matching identifier in the caller's order is the one named.
    call.allowEmptyReceipt = true;
    // The desktop identifier is first but does not hash to the rpIdHash in the object, so the
    // search must go on to the second entry instead of settling for the first.
    call.appIDs = {desktopAppID, phoneAppID};
    EXPECT_EQ(call.run().appID, phoneAppID);
}

// Two rows depend on exact times. 1'699'999'999.999 is one millisecond before the default
// credential becomes valid. 2'390'000'000 lies past the end of the root and the intermediate, at
// about 2'366'841'600, while that row extends the credential to 2'400'000'000; the refusal must
// therefore come from the issuing certificates and not from the credential.
TEST(AppAttestVerifierTest, EachCheckFailsOnItsOwnMutation)
{
    // Carries the same subject name as the real test root, so the intermediate's issuer name still
    // matches and verification gets as far as the check of the root's curve. With another name the
    // row would end at the issuer check.
    const Bytes p256Root = test::makeCertificate({{"2.5.29.19", true, Bytes{0x30, 0x03, 0x01, 0x01, 0xFF}}},
                                                 "Velmora Test Root", "P-256");
    // The spec hook runs before the attestation is built and the call hook after it. A defect
    // inside signed data belongs in the first, otherwise it would break a signature or the nonce
    // and an earlier check would answer.
    struct Case {
        const char* name;
        std::function<void(AttestationSpec&)> spec;
        std::function<void(Call&)> call;
        const char* code;
        std::string detail;
    };
    // The generic parameter lets one lambda fill both hooks, which take different types.
    auto none = [](auto&) {};
    // The authData rows follow from its layout: 32 bytes of hash, 1 of flags, 4 of counter, 16 of
    // aaguid and 2 of length make 55, so 54 is too short. Setting a[54] = 32 writes the low length
    // byte and announces a 32-byte credentialId ending at 55 + 32 = 87. Thus 86 bytes cut it off,
    // and 87 hold it fully but leave nothing for the COSE key. The fixture computes the nonce over
    // the replaced bytes, so these rows are not stopped at the nonce check.
    const std::vector<Case> cases = {
        {"key id of 31 bytes", none, [](Call& c) { c.keyID.pop_back(); }, "key-id", "keyId must be 32 bytes"},
        {"no app ids", none, [](Call& c) { c.appIDs.clear(); }, "input", "appIds"},
        {"an empty app id", none, [](Call& c) { c.appIDs.push_back(""); }, "input", "appIds"},
        {"no environments", none, [](Call& c) { c.environments.clear(); }, "input", "environments"},
        {"unknown environment", none, [](Call& c) { c.environments = {"production", "staging"}; }, "input", "environments"},
        {"root does not parse", none, [](Call& c) { c.root = {0x30, 0x00}; }, "x509", "bad Certificate"},
        {"16385 bytes", none, [](Call& c) { c.object.resize(16385); }, "cbor", "larger than 16 KiB"},
        {"bytes after the object", none, [](Call& c) { c.object.push_back(0); }, "cbor", "bytes after the item"},
        {"fourth top-level key", [](auto& s) { s.extraTopLevelKey = true; }, none, "cbor", "top level is not exactly {fmt, attStmt, authData}"},
        {"top level is an array", none, [](Call& c) { c.object = cbor::array({}); }, "cbor", "top level is not exactly {fmt, attStmt, authData}"},
        {"fmt twice", none, [](Call& c) {
             // The repeated fmt takes the place of attStmt, which keeps the map at three entries,
             // so the duplicate is the reported defect and not a wrong number of keys.
             c.object = cbor::map({{cbor::text("fmt"), cbor::text("apple-appattest")}, {cbor::text("fmt"), cbor::text("x")}, {cbor::text("authData"), cbor::bytes({})}});
         }, "cbor", "duplicate map key"},
        {"attStmt with a third key", none, [](Call& c) {
             // The certificate array is empty as well, yet the expected code is "cbor": the set of
             // keys is judged before the contents of x5c, which would fail with "format".
             c.object = cbor::map({{cbor::text("fmt"), cbor::text("apple-appattest")},
                                   {cbor::text("attStmt"), cbor::map({{cbor::text("x5c"), cbor::array({})}, {cbor::text("receipt"), cbor::bytes({})}, {cbor::text("sig"), cbor::bytes({})}})},
                                   {cbor::text("authData"), cbor::bytes({})}});
         }, "cbor", "attStmt is not exactly {x5c, receipt}"},
        {"fmt packed", [](auto& s) { s.fmt = "packed"; }, none, "format", "fmt"},
        {"three certificates", [](auto& s) { s.certificateCount = 3; }, none, "format", "x5c is not exactly two certificates"},
        {"one certificate", [](auto& s) { s.certificateCount = 1; }, none, "format", "x5c is not exactly two certificates"},
        {"receipt as text", [](auto& s) { s.receiptAsText = true; }, none, "format", "receipt is not bytes"},
        {"authData as text", none, [](Call& c) {
             // A second make generates another credential key, so these certificates do not belong
             // to the Call's key ID. That does not matter as long as the item types are checked
             // before the key is compared.
             const auto made = TestAuthority::shared().make({});
             c.object = test::attestationObject(made.credentialCert, made.intermediateCert, Bytes{1}, cbor::text("x"));
         }, "format", "authData is not bytes"},
        {"credential certificate unreadable", none, [](Call& c) {
             // An empty SEQUENCE is well-formed DER but no certificate. The intermediate stays
             // intact, so the parse failure belongs to the credential's position.
             const auto made = TestAuthority::shared().make({});
             c.object = test::attestationObject(Bytes{0x30, 0x00}, made.intermediateCert, Bytes{1}, cbor::bytes(made.authData));
         }, "x509", "bad Certificate"},
        {"intermediate not a CA", [](auto& s) { s.caIsCA = false; }, none, "x509", "caCert is not a CA"},
        {"intermediate may not sign", [](auto& s) { s.caMayIssue = false; }, none, "x509", "caCert may not sign certificates"},
        {"credential is a CA", [](auto& s) { s.credIsCA = true; }, none, "x509", "credCert is a CA"},
        {"credential on P-384", [](auto& s) { s.credOnP384 = true; }, none, "x509", "credCert key is not P-256"},
        {"intermediate from another issuer", [](auto& s) { s.caIssuerIsRoot = false; }, none, "chain", "caCert is not issued by the root"},
        {"intermediate signed with SHA-256", [](auto& s) { s.caSignedWithSHA384 = false; }, none, "chain", "caCert algorithm"},
        {"root on P-256", none, [&](Call& c) { c.root = p256Root; }, "chain", "root key is not P-384"},
        {"intermediate signed by another key", [](auto& s) { s.caSignedByRoot = false; }, none, "chain", "signature does not verify"},
        {"credential from another issuer", [](auto& s) { s.credIssuerIsCA = false; }, none, "chain", "credCert is not issued by caCert"},
        {"credential signed with SHA-384", [](auto& s) { s.credSignedWithSHA256 = false; }, none, "chain", "credCert algorithm"},
        {"intermediate on P-256", [](auto& s) { s.caOnP256 = true; }, none, "chain", "caCert key is not P-384"},
        {"credential signed by another key", [](auto& s) { s.credSignedByCA = false; }, none, "chain", "signature does not verify"},
        {"before the credential's notBefore", none, [](Call& c) { c.validityTime = Date{1'699'999'999.999}; }, "expired", "outside validity"},
        {"after the root's notAfter", [](auto& s) { s.credNotAfter = 2'400'000'000; }, [](Call& c) { c.validityTime = Date{2'390'000'000}; }, "expired", "outside validity"},
        {"no nonce extension", [](auto& s) { s.omitNonce = true; }, none, "nonce", "no nonce extension"},
        {"nonce under [2]", [](auto& s) { s.nonceExtension = der::seq({der::context(2, der::octets(Bytes(32, 0)))}); }, none, "nonce", "nonce extension"},
        {"nonce of other bytes", [](auto& s) { s.wrongNonce = true; }, none, "nonce", "nonce does not match"},
        {"other client data hash", none, [](Call& c) { c.clientDataHash[0] ^= 1; }, "nonce", "nonce does not match"},
        {"key id of another key", none, [](Call& c) { c.keyID[0] ^= 1; }, "key-id", "key does not hash to keyId"},
        {"authData of 54 bytes", [](auto& s) { s.authDataOverride = Bytes(54, 0); }, none, "auth-data", "too short"},
        {"credentialId length 31", [](auto& s) { s.credentialIdLength = 31; }, none, "auth-data", "credentialId length"},
        {"authData of 86 bytes", [](auto& s) { Bytes a(86, 0); a[54] = 32; s.authDataOverride = a; }, none, "auth-data", "truncated credentialId"},
        {"authData of 87 bytes", [](auto& s) { Bytes a(87, 0); a[54] = 32; s.authDataOverride = a; }, none, "auth-data", "no COSE key"},
        {"COSE key is a tag", [](auto& s) { s.coseKey = Bytes{0xC0}; }, none, "auth-data", "tag"},
        {"extensions cut short", [](auto& s) { s.extensions = Bytes{0xA1}; }, none, "auth-data", "truncated"},
        {"byte after the extensions", [](auto& s) { s.extensions = cbor::map({}); s.trailing = {0}; }, none, "trailing", "bytes after the extensions"},
        {"rpIdHash of another app", [](auto& s) { s.rpAppID = "Q4KT9VHM2P.com.example.other"; }, none, "rp-id", "rpIdHash matches none of the app ids"},
        {"desktop rpIdHash, desktop not accepted", none, [](Call& c) { c.appIDs = {phoneAppID}; }, "rp-id", "rpIdHash matches none of the app ids"},
        {"counter 1", [](auto& s) { s.counter = 1; }, none, "counter", "signCount 1"},
        {"counter 4294967295", [](auto& s) { s.counter = 0xFFFFFFFF; }, none, "counter", "signCount 4294967295"},
        {"unknown aaguid", [](auto& s) { s.aaguid = bytesOf("appattestproduct"); }, none, "aaguid", "unknown aaguid"},
        {"development not accepted", [](auto& s) { s.development = true; }, [](Call& c) { c.environments = {"production"}; }, "aaguid", "development not expected"},
        {"production not accepted", none, [](Call& c) { c.environments = {"development"}; }, "aaguid", "production not expected"},
        {"credentialId of another key", [](auto& s) { s.wrongCredentialID = true; }, none, "credential-id", "credentialId is not keyId"},
        {"COSE key with a sixth entry", [](auto& s) { s.coseExtraEntry = true; }, none, "cose", "not an EC2 P-256 ES256 key"},
        {"COSE key as an array", [](auto& s) { s.coseKey = cbor::array({}); }, none, "cose", "not an EC2 P-256 ES256 key"},
        {"COSE key with alg -8", [](auto& s) {
             // Entry count, key type, curve and coordinate lengths are those of an acceptable key;
             // only alg is -8 where ES256 is -7. The coordinates are not the certificate's either,
             // so the expected detail also shows that the parameters are judged before the point.
             s.coseKey = cbor::map({{cbor::integer(1), cbor::integer(2)}, {cbor::integer(3), cbor::integer(-8)}, {cbor::integer(-1), cbor::integer(1)},
                                    {cbor::integer(-2), cbor::bytes(Bytes(32, 1))}, {cbor::integer(-3), cbor::bytes(Bytes(32, 1))}});
         }, none, "cose", "not an EC2 P-256 ES256 key"},
        {"COSE key of another point", [](auto& s) { s.coseOtherPoint = true; }, none, "cose", "COSE key is not the certificate's key"},
        {"extensions as an array", [](auto& s) { s.extensions = cbor::array({}); }, none, "extensions", "not a map"},
        {"category of 3 bytes", [](auto& s) { s.extensions = cbor::map({{cbor::text("apple_validation_category_01"), cbor::bytes(Bytes{1, 0, 0})}}); }, none, "extensions", "category is not 4 bytes"},
        {"category 0", [](auto& s) { s.extensions = cbor::map({{cbor::text("apple_validation_category_01"), cbor::bytes(Bytes(4, 0))}}); }, none, "category", "validation category 0"},
        {"bundle version as a number", [](auto& s) { s.extensions = cbor::map({{cbor::text("apple_bundle_version_01"), cbor::integer(57)}}); }, none, "extensions", "bundle version is not text"},
        {"OS extension not a SEQUENCE", [](auto& s) { s.osExtension = der::octets(Bytes{}); }, none, "x509", "expected the OS SEQUENCE"},
        {"desktop without ACL", [](auto& s) { s.omitACL = true; }, none, "acl", "no acl extension"},
        {"ACL under [2]", [](auto& s) { s.aclValue = der::seq({der::context(2, der::octets(aclTemplate()))}); }, none, "acl", "acl extension"},
        {"ACL of a reduced security", [](auto& s) {
             // In the layout that the fixture's fullSecurityACL writes, offset 18 is the value of
             // the first BOOLEAN: 2 bytes of outer header, 4 for "11", 2 + 2 for two nested
             // headers, 4 for "ok", 2 for the [1] header and 2 for the BOOLEAN header. No length
             // changes, so the value remains parsable and only its meaning differs. A change to
             // the template's layout requires a new offset.
             Bytes reduced = aclTemplate();
             reduced[18] = 0x00; // "ok" no longer TRUE
             s.aclValue = der::seq({der::context(3, der::octets(reduced))});
         }, none, "acl", "not full security"},
    };
    // Each row starts from a fresh recipe and a fresh Call, so no mutation carries over into the
    // next. The order inside the loop matters: callFor assigns the fields that the call hook then
    // alters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttestationSpec spec;
        c.spec(spec);
        Call call = callFor(spec);
        c.call(call);
        EXPECT_EQ(failureOf(call), Failure(c.code, c.detail));
    }
}

// The order of checks is part of the tested behaviour. Moving a check in the verifier can make a
// row here fail even though every input is still refused.
TEST(AppAttestVerifierTest, WithSeveralDefectsTheFirstCheckIsReported)
{
    struct Case {
        const char* name;
        std::function<void(AttestationSpec&)> spec;
        std::function<void(Call&)> call;
        const char* code;
        const char* detail;
    };
    // Every row combines defects that would each be refused alone, and the expected entry names
    // the one that must win. For example, Date{1} precedes the validity of the whole chain, yet
    // with a bad credential signature the answer must be "chain"; with sound signatures and no
    // nonce extension it must be "expired".
    const Case cases[] = {
        {"short key id before size", [](auto&) {}, [](Call& c) { c.keyID.pop_back(); c.object.resize(20000); }, "key-id", "keyId must be 32 bytes"},
        {"fmt before certificate count", [](auto& s) { s.fmt = "packed"; s.certificateCount = 3; }, [](Call&) {}, "format", "fmt"},
        {"CA flag before nonce", [](auto& s) { s.caIsCA = false; s.wrongNonce = true; }, [](Call&) {}, "x509", "caCert is not a CA"},
        {"chain before validity", [](auto& s) { s.credSignedByCA = false; }, [](Call& c) { c.validityTime = Date{1}; }, "chain", "signature does not verify"},
        {"validity before nonce", [](auto& s) { s.omitNonce = true; }, [](Call& c) { c.validityTime = Date{1}; }, "expired", "outside validity"},
        {"counter before aaguid and COSE", [](auto& s) { s.counter = 7; s.aaguid = Bytes(16, 0); s.coseExtraEntry = true; }, [](Call&) {}, "counter", "signCount 7"},
        {"rp-id before counter", [](auto& s) { s.rpAppID = "x"; s.counter = 7; }, [](Call&) {}, "rp-id", "rpIdHash matches none of the app ids"},
        {"trailing before rp-id", [](auto& s) { s.rpAppID = "x"; s.extensions = cbor::map({}); s.trailing = {0}; }, [](Call&) {}, "trailing", "bytes after the extensions"},
        {"COSE before category", [](auto& s) { s.coseOtherPoint = true; s.extensions = cbor::map({{cbor::text("apple_validation_category_01"), cbor::bytes(Bytes(4, 0))}}); }, [](Call&) {}, "cose", "COSE key is not the certificate's key"},
        {"category before ACL", [](auto& s) { s.omitACL = true; s.extensions = cbor::map({{cbor::text("apple_validation_category_01"), cbor::bytes(Bytes(4, 0))}}); }, [](Call&) {}, "category", "validation category 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttestationSpec spec;
        c.spec(spec);
        Call call = callFor(spec);
        c.call(call);
        EXPECT_EQ(failureOf(call), Failure(c.code, c.detail));
    }
}

TEST(AppAttestVerifierTest, SizeLimitAndValidityBoundaries)
{
    // Grow the receipt until the object is exactly at the limit.
    const auto made = TestAuthority::shared().make({});
    // The same certificates and authData are reused for every size. Another make would sign again,
    // and the encoded length of an ECDSA signature can vary, which would spoil the arithmetic
    // below. The receipt can grow freely because neither the nonce nor a certificate covers it.
    auto objectWith = [&](std::size_t receiptBytes) {
        return test::attestationObject(made.credentialCert, made.intermediateCert, Bytes(receiptBytes, 0x5A),
                                       cbor::bytes(made.authData));
    };
    // The probe of 1000 bytes needs a three-byte CBOR head, as does every length from 256 to
    // 65535, so the overhead is the same for the nearly 16 KiB receipt below. A probe under 256
    // bytes would measure a shorter head and miss the limit.
    const std::size_t overhead = objectWith(1000).size() - 1000;
    Call call;
    call.clientDataHash = AttestationSpec{}.clientDataHash;
    call.keyID = made.keyID;
    call.object = objectWith(maxAttestationBytes - overhead);
    // Stops the test if the computed size is off, because the two checks below say something about
    // the limit only when this object sits exactly on it.
    ASSERT_EQ(call.object.size(), maxAttestationBytes);
    EXPECT_EQ(call.run().receipt.size(), maxAttestationBytes - overhead);
    call.object = objectWith(maxAttestationBytes - overhead + 1);
    EXPECT_EQ(failureOf(call), Failure("cbor", "larger than 16 KiB"));

    // Both bounds are inclusive, to the millisecond.
    Call bounded = callFor({});
    // One attestation serves all these times, since the validity time is purely a caller input.
    // The default credential runs from 1'700'000'000 to 1'800'000'000, which is narrower than its
    // issuers, so its own bounds are the ones being tested.
    bounded.validityTime = Date{1'800'000'000};
    EXPECT_NO_THROW(bounded.run());
    bounded.validityTime = Date{1'800'000'000.001};
    EXPECT_EQ(failureOf(bounded), Failure("expired", "outside validity"));
    bounded.validityTime = Date{1'700'000'000};
    EXPECT_NO_THROW(bounded.run());

    // Validity is judged at the caller's time, not today's: a certificate long
    // expired verifies at a time inside its period.
    AttestationSpec old;
    // The period lies within that of the root and the intermediate, which both start at
    // 1'577'836'800. A period before that could not verify at any time, because the issuers must
    // be valid at the chosen moment too.
    old.credNotBefore = 1'600'000'000;
    old.credNotAfter = 1'600'100'000;
    Call past = callFor(old);
    past.validityTime = Date{1'600'050'000};
    EXPECT_NO_THROW(past.run());
}

TEST(AppAttestVerifierTest, PhoneWithoutACLAndUnknownOSNeedNoDesktopRule)
{
    for (const std::optional<std::string>& os : {std::optional<std::string>("iphoneos"), std::optional<std::string>("watchos"),
                                                 std::optional<std::string>()}) {
        SCOPED_TRACE(os.value_or("no OS"));
        AttestationSpec spec = phoneSpec();
        spec.osName = os;
        // The fixture writes the OS extension if either the name or the version is set. Without
        // this reset the last round would still have the extension, holding just a version,
        // instead of having none at all.
        spec.osVersion.reset();
        const Result r = callFor(spec).run();
        EXPECT_EQ(r.osName, os);
        EXPECT_FALSE(r.macRuleApplied);
    }
}

TEST(AppAttestVerifierTest, EmbeddedRootRejectsTheTestChain)
{
    // First shows that the attestation is acceptable under the test root, so the refusal below is
    // due to the change of root and not to a broken fixture.
    const Call call = callFor({});
    EXPECT_EQ(failureOf(call).code, "none");
    try {
        verify(call.object, call.clientDataHash, call.keyID, allApps, call.validityTime, true, bothEnvironments);
        // Reached only if verify returns normally. It records the failure without throwing, so the
        // catch below cannot swallow it.
        ADD_FAILURE() << "the test chain verified against the embedded root";
    } catch (const Failure& f) {
        EXPECT_EQ(f, Failure("chain", "caCert is not issued by the root"));
    }
}

} } // namespace
