/*
 * Verifies an App Attest attestation against a root certificate and returns the attested key with
 * the facts read beside it. The shorter verify supplies the embedded root and hands over to the
 * longer one, which works from the CBOR envelope through the certificate chain to the
 * authenticator data, the key and the operating system. The first check that fails throws a
 * Failure whose code names the step, so a Result is returned only when the checks have passed.
 * Later steps rely on sizes and shapes settled by earlier ones, so their order matters. Apart from
 * constants decoded once on first use, no state is kept between calls.
 */
#include "VelmoraVault/Custody/AppAttest.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace velmora::AppAttest {

namespace {

// The App Attestation root certificate as published, in base64 of its DER.
constexpr const char* rootBase64 =
    "MIICITCCAaegAwIBAgIQC/O+DvHN0uD7jG5yH2IXmDAKBggqhkjOPQQDAzBSMSYwJAYDVQQDDB1B"
    "cHBsZSBBcHAgQXR0ZXN0YXRpb24gUm9vdCBDQTETMBEGA1UECgwKQXBwbGUgSW5jLjETMBEGA1UE"
    "CAwKQ2FsaWZvcm5pYTAeFw0yMDAzMTgxODMyNTNaFw00NTAzMTUwMDAwMDBaMFIxJjAkBgNVBAMM"
    "HUFwcGxlIEFwcCBBdHRlc3RhdGlvbiBSb290IENBMRMwEQYDVQQKDApBcHBsZSBJbmMuMRMwEQYD"
    "VQQIDApDYWxpZm9ybmlhMHYwEAYHKoZIzj0CAQYFK4EEACIDYgAERTHhmLW07ATaFQIEVwTtT4dy"
    "ctdhNbJhFs/Ii2FdCgAHGbpphY3+d8qjuDngIN3WVhQUBHAoMeQ/cLiP1sOUtgjqK9auYen1mMEv"
    "Rq9Sk3Jm5X8U62H+xTD3FE9TgS41o0IwQDAPBgNVHRMBAf8EBTADAQH/MB0GA1UdDgQWBBSskRBT"
    "M72+aEH/pwyp5frq5eWKoTAOBgNVHQ8BAf8EBAMCAQYwCgYIKoZIzj0EAwMDaAAwZQIwQgFGnByv"
    "siVbpTKwSga0kP0e8EeDS4+sQmTvb7vn53O5+FRXgeLhpJ06ysC5PrOyAjEAp5U4xDgEgllF7En3"
    "VcE3iexZZtKeYnpqtijVoyFraWVIyd/dganmrduC1bmTBGwD";

// The access-control value of a desktop key held at full security: a SEQUENCE
// of the UTF8String "11" and a list of four entries ("ok", "oa" and "odel"
// each with [1] TRUE, "osgn" with [0] "rsec" and a SEQUENCE holding [6] 1).
constexpr const char* aclBase64 =
    "MEAMAjExMDowCQwCb2uhAwEB/zAJDAJvYaEDAQH/MAsMBG9kZWyhAwEB/zAVDARvc2duoAYMBHJzZWMwBaYDAgEB";

// Extension of the leaf certificate that carries the hash tying it to this authenticator data and
// client data.
constexpr const char* oidNonce = "1.2.840.113635.100.8.2";
constexpr const char* oidACL = "1.2.840.113635.100.8.6";
// The two links use different algorithms: the leaf must be signed with SHA-256, the intermediate
// with SHA-384.
constexpr const char* oidECDSASHA256 = "1.2.840.10045.4.3.2";
constexpr const char* oidECDSASHA384 = "1.2.840.10045.4.3.3";

// 32 + 1 + 4 + 16 + 2 = 55, so the credential id starts at byte 55.
constexpr std::size_t authDataHeader = 55;   // rpIdHash, flags, counter, aaguid, length
constexpr std::size_t credentialIDBytes = 32;
// 55 + 32 = 87. A fixed offset works only because verify refuses any credential id length other
// than 32.
constexpr std::size_t coseKeyOffset = 87;

// Being noreturn, it lets the code after a failed check count as unreachable, so pointers tested
// for null can be used without an else branch.
[[noreturn]] void fail(const char* code, const std::string& detail) { throw Failure(code, detail); }

// Reader failures keep their detail but take the code of the step they serve.
template <typename F>
auto recoded(const char* code, F&& body) -> decltype(body())
{
    // Only Failure is caught; other exceptions pass through unchanged. The deduced return type
    // also allows bodies that return nothing, such as the signature checks.
    try {
        return body();
    } catch (const Failure& f) {
        throw Failure(code, f.detail);
    }
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

// Returns null for a name not in the table; names match with exact case. The pointer leads into a
// static table, so callers may keep it but do not own it.
const OSRow* osRow(const std::string& osName)
{
    static const std::map<std::string, OSRow> table = {
        {"iphoneos", OSRow{{"iphone", "ipad", "mac"}, {phoneAppID}, false}},
        {"macosx", OSRow{{"mac"}, {desktopAppID}, true}},
    };
    const auto found = table.find(osName);
    return found == table.end() ? nullptr : &found->second;
}

// Decoded on the first call and then shared, so the reference stays valid while the program runs.
const velmora::Bytes& embeddedRoot()
{
    static const velmora::Bytes der = base64Decode(rootBase64).value_or(velmora::Bytes{});
    return der;
}

// The expected value is compared byte for byte, so an access-control list with the same meaning
// but another encoding does not match.
const velmora::Bytes& aclTemplate()
{
    static const velmora::Bytes der = base64Decode(aclBase64).value_or(velmora::Bytes{});
    return der;
}

Result verify(const velmora::Bytes& attestation, const velmora::Bytes& clientDataHash,
              const velmora::Bytes& keyID, const std::vector<std::string>& appIDs,
              Date validityTime, bool allowEmptyReceipt,
              const std::vector<std::string>& environments)
{
    return verify(attestation, clientDataHash, keyID, appIDs, validityTime, allowEmptyReceipt,
                  environments, embeddedRoot());
}

// Checks run in a fixed order and the first failure decides the code, so moving a check can change
// the code reported for input with several defects. The caller's arguments and root are checked
// before the attestation is read.
Result verify(const velmora::Bytes& attestation, const velmora::Bytes& clientDataHash,
              const velmora::Bytes& keyID, const std::vector<std::string>& appIDs,
              Date validityTime, bool allowEmptyReceipt,
              const std::vector<std::string>& environments, const velmora::Bytes& rootDER)
{
    // Inputs.
    if (keyID.size() != 32)
        fail("key-id", "keyId must be 32 bytes");
    // An empty app id is refused because an empty result.appID later means that no id matched.
    if (appIDs.empty() || contains(appIDs, ""))
        fail("input", "appIds");
    // At least one environment is required, and only these two spellings can ever equal the name
    // derived from the aaguid.
    if (environments.empty()
        || std::any_of(environments.begin(), environments.end(),
                       [](const std::string& e) { return e != "production" && e != "development"; }))
        fail("input", "environments");
    const Certificate root = recoded("x509", [&] { return Certificate::parse(rootDER); });

    // Envelope.
    if (attestation.size() > maxAttestationBytes)
        fail("cbor", "larger than 16 KiB");
    // The size limit comes first, so oversized input is never parsed. The pointers taken below
    // lead into this tree, which must outlive them.
    const CBOR top = recoded("cbor", [&] { return CBOR::readWhole(attestation); });
    const CBOR* fmt = nullptr;
    const CBOR* attStmt = nullptr;
    const CBOR* authDataItem = nullptr;
    // Three entries and three different keys found leave no room for an unknown or repeated key.
    // Otherwise the pointers stay null and the check below fails.
    if (top.kind == CBOR::Kind::Map && top.map.size() == 3) {
        fmt = CBOR::value(top.map, std::string("fmt"));
        attStmt = CBOR::value(top.map, std::string("attStmt"));
        authDataItem = CBOR::value(top.map, std::string("authData"));
    }
    if (!fmt || !attStmt || !authDataItem)
        fail("cbor", "top level is not exactly {fmt, attStmt, authData}");
    const CBOR* x5c = nullptr;
    const CBOR* receiptItem = nullptr;
    // The same exact-set rule with two entries.
    if (attStmt->kind == CBOR::Kind::Map && attStmt->map.size() == 2) {
        x5c = CBOR::value(attStmt->map, std::string("x5c"));
        receiptItem = CBOR::value(attStmt->map, std::string("receipt"));
    }
    if (!x5c || !receiptItem)
        fail("cbor", "attStmt is not exactly {x5c, receipt}");
    if (fmt->kind != CBOR::Kind::Text || fmt->text != "apple-appattest")
        fail("format", "fmt");
    // Order matters: the first entry is read as the leaf and the second as the intermediate that
    // signed it.
    if (x5c->kind != CBOR::Kind::Array || x5c->array.size() != 2
        || x5c->array[0].kind != CBOR::Kind::Bytes || x5c->array[1].kind != CBOR::Kind::Bytes)
        fail("format", "x5c is not exactly two certificates");
    if (receiptItem->kind != CBOR::Kind::Bytes)
        fail("format", "receipt is not bytes");
    if (authDataItem->kind != CBOR::Kind::Bytes)
        fail("format", "authData is not bytes");
    if (receiptItem->bytes.empty() && !allowEmptyReceipt)
        fail("format", "empty receipt");
    const velmora::Bytes& authData = authDataItem->bytes;

    // Certificates.
    const Certificate cred = recoded("x509", [&] { return Certificate::parse(x5c->array[0].bytes); });
    const Certificate ca = recoded("x509", [&] { return Certificate::parse(x5c->array[1].bytes); });
    // Roles are settled before signatures: the intermediate must be a CA allowed to sign
    // certificates, and the leaf must not be a CA.
    if (!recoded("x509", [&] { return ca.isCA(); }))
        fail("x509", "caCert is not a CA");
    if (!recoded("x509", [&] { return ca.mayIssue(); }))
        fail("x509", "caCert may not sign certificates");
    if (recoded("x509", [&] { return cred.isCA(); }))
        fail("x509", "credCert is a CA");
    // The leaf's point is later compared with a P-256 COSE key, so no other curve could match.
    if (cred.curve != "P-256")
        fail("x509", "credCert key is not P-256");
    // The chain is followed from the root down: names, algorithm and curve are checked for a link
    // before its signature is verified.
    if (ca.issuer != root.subject)
        fail("chain", "caCert is not issued by the root");
    if (ca.sigAlg != oidECDSASHA384)
        fail("chain", "caCert algorithm");
    if (root.curve != "P-384")
        fail("chain", "root key is not P-384");
    // The last argument is true for the SHA-384 link and false for the SHA-256 one, so it must
    // stay in step with the algorithm check before it.
    recoded("chain", [&] { checkSignature(ca, root, true); });
    if (cred.issuer != ca.subject)
        fail("chain", "credCert is not issued by caCert");
    if (cred.sigAlg != oidECDSASHA256)
        fail("chain", "credCert algorithm");
    if (ca.curve != "P-384")
        fail("chain", "caCert key is not P-384");
    recoded("chain", [&] { checkSignature(cred, ca, false); });
    // Validity bounds are compared in milliseconds, so 1.5 seconds becomes 1500. Both ends are
    // inclusive, and the negated test also refuses a time that is not a number. The root's own
    // dates are checked too.
    const double t = validityTime.secondsSince1970 * 1000.0;
    for (const Certificate* c : {&root, &ca, &cred})
        if (!(c->notBefore <= t && t <= c->notAfter))
            fail("expired", "outside validity");

    // Binding.
    const auto nonceExt = cred.extensions.find(oidNonce);
    if (nonceExt == cred.extensions.end())
        fail("nonce", "no nonce extension");
    velmora::Bytes nonce;
    // Unlike recoded, this drops the reader's detail and reports one fixed text.
    try {
        nonce = explicitOctets(nonceExt->second.value, 1);
    } catch (const Failure&) {
        fail("nonce", "nonce extension");
    }
    // The order is authenticator data, then client data hash; swapping them would change the
    // digest. Since the nonce sits inside the signed leaf, a match ties both inputs to the
    // verified chain.
    velmora::Bytes bound = authData;
    bound.insert(bound.end(), clientDataHash.begin(), clientDataHash.end());
    if (nonce != sha256(bound))
        fail("nonce", "nonce does not match");
    // The key id is the SHA-256 of the leaf's public point, so the caller's id must belong to this
    // very key.
    if (sha256(cred.point) != keyID)
        fail("key-id", "key does not hash to keyId");

    // Authenticator data.
    if (authData.size() < authDataHeader)
        fail("auth-data", "too short");
    // Big-endian: bytes 0x00 0x20 give 32, the only length accepted.
    const std::size_t credLength = (std::size_t{authData[53]} << 8) | authData[54];
    if (credLength != credentialIDBytes)
        fail("auth-data", "credentialId length");
    if (authData.size() < coseKeyOffset)
        fail("auth-data", "truncated credentialId");
    // With exactly 87 bytes nothing follows the credential id; this reports the missing key before
    // the reader is asked for one.
    if (authData.size() == coseKeyOffset)
        fail("auth-data", "no COSE key");
    std::size_t offset = coseKeyOffset;
    // readItem moves offset past what it read. Bytes left after the key are read as one extensions
    // item, and anything beyond that is refused as trailing.
    const CBOR coseKey = CBOR::readItem(authData, offset, 0, "auth-data");
    std::optional<CBOR> extensions;
    if (offset < authData.size())
        extensions = CBOR::readItem(authData, offset, 0, "auth-data");
    if (offset != authData.size())
        fail("trailing", "bytes after the extensions");

    Result result;
    const velmora::Bytes rpIdHash(authData.begin(), authData.begin() + 32);
    // The data holds only a hash of the app id, so each candidate is hashed until one matches, and
    // the first match is reported.
    for (const std::string& id : appIDs) {
        if (sha256(id) == rpIdHash) {
            result.appID = id;
            break;
        }
    }
    if (result.appID.empty())
        fail("rp-id", "rpIdHash matches none of the app ids");
    // Bytes 33 to 36, big-endian. A newly attested key has signed nothing yet, so 00 00 00 01 is
    // refused as signCount 1.
    const std::uint32_t counter = (std::uint32_t{authData[33]} << 24) | (std::uint32_t{authData[34]} << 16)
                                  | (std::uint32_t{authData[35]} << 8) | authData[36];
    if (counter != 0)
        fail("counter", "signCount " + std::to_string(counter));
    // The aaguid fills bytes 37 to 52. All 16 are compared, so the seven zeros after "appattest"
    // are part of the production value.
    static const std::uint8_t production[16] = {'a', 'p', 'p', 'a', 't', 't', 'e', 's', 't', 0, 0, 0, 0, 0, 0, 0};
    static const std::uint8_t development[16] = {'a', 'p', 'p', 'a', 't', 't', 'e', 's',
                                                 't', 'd', 'e', 'v', 'e', 'l', 'o', 'p'};
    if (std::memcmp(authData.data() + 37, production, 16) == 0)
        result.environment = "production";
    else if (std::memcmp(authData.data() + 37, development, 16) == 0)
        result.environment = "development";
    else
        fail("aaguid", "unknown aaguid");
    // A recognised environment must also be one the caller listed: a development attestation fails
    // when only "production" is given.
    if (!contains(environments, result.environment))
        fail("aaguid", result.environment + " not expected");
    // Bytes 55 to 86; the length checks above guarantee they exist.
    if (!std::equal(keyID.begin(), keyID.end(), authData.begin() + 55))
        fail("credential-id", "credentialId is not keyId");

    // Both helpers accept null, so a missing label fails in the same way as a wrong value.
    auto intIs = [](const CBOR* item, std::int64_t v) { return item && item->kind == CBOR::Kind::Int && item->intValue == v; };
    auto coordinate = [](const CBOR* item) { return item && item->kind == CBOR::Kind::Bytes && item->bytes.size() == 32; };
    const CBOR* x = coseKey.kind == CBOR::Kind::Map ? CBOR::value(coseKey.map, std::int64_t{-2}) : nullptr;
    const CBOR* y = coseKey.kind == CBOR::Kind::Map ? CBOR::value(coseKey.map, std::int64_t{-3}) : nullptr;
    // Labels 1, 3 and -1 hold key type, algorithm and curve; -2 and -3 hold x and y. Five entries
    // with these five labels present means no others are there.
    if (coseKey.kind != CBOR::Kind::Map || coseKey.map.size() != 5 || !intIs(CBOR::value(coseKey.map, std::int64_t{1}), 2)
        || !intIs(CBOR::value(coseKey.map, std::int64_t{3}), -7) || !intIs(CBOR::value(coseKey.map, std::int64_t{-1}), 1)
        || !coordinate(x) || !coordinate(y))
        fail("cose", "not an EC2 P-256 ES256 key");
    // Rebuilds the uncompressed point, 1 + 32 + 32 = 65 bytes, to compare it with the
    // certificate's. Without this, the authenticator data could name a different key.
    velmora::Bytes cosePoint{0x04};
    cosePoint.insert(cosePoint.end(), x->bytes.begin(), x->bytes.end());
    cosePoint.insert(cosePoint.end(), y->bytes.begin(), y->bytes.end());
    if (cosePoint != cred.point)
        fail("cose", "COSE key is not the certificate's key");

    // Extensions are optional and unknown entries are ignored, but a known entry with the wrong
    // type or size fails the whole attestation.
    if (extensions) {
        if (extensions->kind != CBOR::Kind::Map)
            fail("extensions", "not a map");
        if (const CBOR* cat = CBOR::value(extensions->map, std::string("apple_validation_category_01"))) {
            if (cat->kind != CBOR::Kind::Bytes || cat->bytes.size() != 4)
                fail("extensions", "category is not 4 bytes");
            // Little-endian, unlike the counter: bytes 01 00 00 00 give 1. Zero is refused, so a
            // category that is set is never 0.
            const std::uint32_t v = std::uint32_t{cat->bytes[0]} | (std::uint32_t{cat->bytes[1]} << 8)
                                    | (std::uint32_t{cat->bytes[2]} << 16) | (std::uint32_t{cat->bytes[3]} << 24);
            if (v == 0)
                fail("category", "validation category 0");
            result.validationCategory = v;
        }
        if (const CBOR* version = CBOR::value(extensions->map, std::string("apple_bundle_version_01"))) {
            if (version->kind != CBOR::Kind::Text)
                fail("extensions", "bundle version is not text");
            result.bundleVersion = version->text;
        }
    }

    // Operating system.
    const auto os = recoded("x509", [&] { return cred.osInfo(); });
    result.osName = os.first;
    result.osVersion = os.second;
    // The access-control check applies only when the certificate names a system whose row sets
    // macRule, which here is macosx. macRuleApplied tells the caller whether it ran.
    if (result.osName) {
        const OSRow* row = osRow(*result.osName);
        if (row && row->macRule) {
            const auto acl = cred.extensions.find(oidACL);
            if (acl == cred.extensions.end())
                fail("acl", "no acl extension");
            velmora::Bytes value;
            try {
                value = explicitOctets(acl->second.value, 3);
            } catch (const Failure&) {
                fail("acl", "acl extension");
            }
            if (value != aclTemplate())
                fail("acl", "not full security");
            result.macRuleApplied = true;
        }
    }

    // This point has been matched against both the key id and the COSE key. The receipt is passed
    // on as received and can be empty only if the caller allowed that.
    result.publicKey = cred.point;
    result.receipt = receiptItem->bytes;
    return result;
}

} // namespace velmora::AppAttest
