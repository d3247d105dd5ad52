/*
 * Builds complete App Attest style attestations for tests, from hand-written CBOR and DER up to
 * signed certificate chains. The encoders return finished byte strings that nest inside one
 * another, and OpenSSL supplies keys, certificates and signatures. TestAuthority keeps one root
 * and its issuing keys for its lifetime, while make creates a new credential key on each call and
 * works inwards to outwards: authenticator data, nonce, certificates, envelope. That order is
 * needed because the credential certificate contains a hash of the finished authenticator data.
 * The recipe's switches each bend one spot in this sequence.
 */
#include "AttestationFixture.h"

#include "VelmoraVault/Support/Sha256.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <tuple>

namespace velmora::test {

namespace cbor {

// Writes a CBOR item head in its shortest form: the major type in the top three bits, and either
// the value itself in the lower five or a code from 24 to 27 announcing 1, 2, 4 or 8 bytes.
// head(2, 32) gives 58 20, while head(4, 2) fits in the single byte 82.
Bytes head(int major, std::uint64_t n)
{
    const std::uint8_t m = static_cast<std::uint8_t>(major << 5);
    if (n < 24)
        return {static_cast<std::uint8_t>(m | n)};
    int width = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x100000000ULL ? 4 : 8;
    Bytes out{static_cast<std::uint8_t>(m | (width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27))};
    // The most significant byte goes first, as CBOR requires.
    for (int k = width - 1; k >= 0; --k)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    return out;
}

// CBOR stores a negative number v as -1 - v under major type 1, so -7 becomes 6 and encodes as 26.
// Subtracting from -1 instead of negating v keeps even the smallest int64 in range.
Bytes integer(std::int64_t v)
{
    return v >= 0 ? head(0, static_cast<std::uint64_t>(v)) : head(1, static_cast<std::uint64_t>(-1 - v));
}

Bytes bytes(const Bytes& b)
{
    Bytes out = head(2, b.size());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes text(const std::string& s)
{
    Bytes out = head(3, s.size());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// The head holds the number of items and not their byte length, so each element must be exactly
// one finished CBOR item. An element with zero or two items would shift everything after it.
Bytes array(const std::vector<Bytes>& items)
{
    Bytes out = head(4, items.size());
    for (const auto& i : items)
        out.insert(out.end(), i.begin(), i.end());
    return out;
}

// Pairs are written in the given order, without sorting or removing duplicates. The tests depend
// on this to produce a map with the same key twice.
Bytes map(const std::vector<std::pair<Bytes, Bytes>>& pairs)
{
    Bytes out = head(5, pairs.size());
    for (const auto& [k, v] : pairs) {
        out.insert(out.end(), k.begin(), k.end());
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

} // namespace cbor

namespace der {

namespace {
// Appends a DER length in its shortest form: 9 is 09, 200 is 81 C8 and 300 is 82 01 2C. Two length
// bytes are the longest form here, so n must stay below 65536.
Bytes withLength(Bytes out, std::size_t n)
{
    if (n < 128) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}
} // namespace

Bytes tlv(std::uint8_t identifier, const Bytes& content)
{
    Bytes out = withLength(Bytes{identifier}, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Items are joined as they are and must already be encoded; their order is the order in the
// output.
Bytes seq(const std::vector<Bytes>& items)
{
    Bytes body;
    for (const auto& i : items)
        body.insert(body.end(), i.begin(), i.end());
    return tlv(0x30, body);
}

Bytes octets(const Bytes& b) { return tlv(0x04, b); }

Bytes utf8(const std::string& s) { return tlv(0x0C, Bytes(s.begin(), s.end())); }

// Writes a constructed context tag. Numbers below 31 fit into the identifier byte; larger ones
// follow BF in base 128. 1026 is 8 * 128 + 2 and gives BF 88 02, and 1400 is 10 * 128 + 120 and
// gives BF 8A 78.
Bytes context(std::uint32_t n, const Bytes& content)
{
    Bytes id;
    if (n < 31) {
        id.push_back(static_cast<std::uint8_t>(0xA0 | n));
    } else {
        id.push_back(0xBF);
        Bytes digits;
        for (std::uint32_t v = n; v; v >>= 7)
            digits.insert(digits.begin(), static_cast<std::uint8_t>(v & 0x7F));
        // The top bit means that another digit follows, so it is set on every digit but the last.
        for (std::size_t k = 0; k + 1 < digits.size(); ++k)
            digits[k] |= 0x80;
        id.insert(id.end(), digits.begin(), digits.end());
    }
    Bytes out = withLength(id, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

} // namespace der

namespace {

// The caller owns the returned key and must release it with EVP_PKEY_free.
EVP_PKEY* newKey(const char* curve)
{
    EVP_PKEY* key = EVP_EC_gen(curve);
    if (!key)
        throw std::runtime_error("key generation failed");
    return key;
}

// Asks first with a null buffer to learn the size, then fetches the point. The result is a format
// byte followed by both coordinates: 65 bytes on P-256 and 97 on P-384.
Bytes publicPoint(EVP_PKEY* key)
{
    std::size_t len = 0;
    EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", nullptr, 0, &len);
    Bytes out(len);
    EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", out.data(), out.size(), &len);
    out.resize(len);
    return out;
}

// The organisation is the same in every name, so two names match exactly when their common names
// do. OpenSSL measures the strings itself because the length is given as -1. The caller frees the
// name.
X509_NAME* nameOf(const std::string& cn)
{
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmora Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    return name;
}

// The value goes into the extension's OCTET STRING without being parsed, which is what lets tests
// plant malformed contents. X509_add_ext stores a copy, so everything allocated here is released
// here.
void addExtension(X509* x, const std::string& oid, bool critical, const Bytes& value)
{
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, value.data(), static_cast<int>(value.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, critical ? 1 : 0, os);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(os);
    ASN1_OBJECT_free(obj);
}

// Issuer name and signing key are separate fields, so a test can break the name link or the
// signature alone. The keys are borrowed: makeCert does not free them, and they must live until it
// returns.
struct CertSpec {
    std::string subject;
    std::string issuer;
    EVP_PKEY* key = nullptr;
    EVP_PKEY* signer = nullptr;
    const EVP_MD* md = nullptr;
    std::int64_t notBefore = 0;
    std::int64_t notAfter = 0;
    long serial = 1;
    std::vector<std::tuple<std::string, bool, Bytes>> extensions;
};

Bytes makeCert(const CertSpec& s)
{
    X509* x = X509_new();
    // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), s.serial);
    X509_NAME* subject = nameOf(s.subject);
    X509_NAME* issuer = nameOf(s.issuer);
    // Both setters copy the name, which is why the originals are freed right after.
    X509_set_subject_name(x, subject);
    X509_set_issuer_name(x, issuer);
    X509_NAME_free(subject);
    X509_NAME_free(issuer);
    ASN1_TIME_set(X509_getm_notBefore(x), static_cast<time_t>(s.notBefore));
    ASN1_TIME_set(X509_getm_notAfter(x), static_cast<time_t>(s.notAfter));
    X509_set_pubkey(x, s.key);
    for (const auto& [oid, critical, value] : s.extensions)
        addExtension(x, oid, critical, value);
    // Signing comes last because the signature covers all the fields set above; a field changed
    // later would invalidate it. The result is the signature length, with zero meaning failure.
    if (X509_sign(x, s.signer, s.md) <= 0) {
        X509_free(x);
        throw std::runtime_error("certificate signing failed");
    }
    // With a null pointer i2d_X509 allocates the buffer itself, and that buffer has to go back
    // through OPENSSL_free.
    unsigned char* out = nullptr;
    const int len = i2d_X509(x, &out);
    Bytes der(out, out + len);
    OPENSSL_free(out);
    X509_free(x);
    return der;
}

// Finished DER values that addExtension stores as they stand. The two key usage values below are
// alternatives, chosen by caMayIssue.
const Bytes caConstraints{0x30, 0x03, 0x01, 0x01, 0xFF};
const Bytes keyCertSign{0x03, 0x02, 0x01, 0x06};
const Bytes digitalSignatureOnly{0x03, 0x02, 0x07, 0x80};

// The access control of a desktop key at full security, written out entry by
// entry so that the verifier's embedded copy is checked against it.
Bytes fullSecurityACL()
{
    const Bytes yes = der::context(1, Bytes{0x01, 0x01, 0xFF});
    return der::seq({der::utf8("11"),
                     der::seq({der::seq({der::utf8("ok"), yes}), der::seq({der::utf8("oa"), yes}),
                               der::seq({der::utf8("odel"), yes}),
                               der::seq({der::utf8("osgn"), der::context(0, der::utf8("rsec")),
                                         der::seq({der::context(6, Bytes{0x02, 0x01, 0x01})})})})});
}

// Unix seconds. The root covers the whole span and the intermediate ends one day earlier, so a
// credential with a narrower period is the one that decides validity.
constexpr std::int64_t year2020 = 1'577'836'800;
constexpr std::int64_t year2045 = 2'366'841'600;

} // namespace

struct TestAuthority::Impl {
    EVP_PKEY* rootKey = nullptr;
    EVP_PKEY* caKey = nullptr;
    EVP_PKEY* caKeyP256 = nullptr;
    // Stands in as the signer where a signature must not verify. It is on P-384 like the proper
    // issuing keys, so curve and algorithm remain plausible and only the signature is wrong.
    EVP_PKEY* otherKey = nullptr;
    Bytes root;
};

// Self-signs a new root on fresh keys, so attestations made by one authority do not verify against
// the root of another.
TestAuthority::TestAuthority() : m_impl(new Impl)
{
    m_impl->rootKey = newKey("P-384");
    m_impl->caKey = newKey("P-384");
    m_impl->caKeyP256 = newKey("P-256");
    m_impl->otherKey = newKey("P-384");
    CertSpec root;
    root.subject = root.issuer = "Velmora Test Root";
    root.key = root.signer = m_impl->rootKey;
    root.md = EVP_sha384();
    root.notBefore = year2020;
    root.notAfter = year2045;
    root.extensions = {{"2.5.29.19", true, caConstraints}, {"2.5.29.15", true, keyCertSign}};
    m_impl->root = makeCert(root);
}

TestAuthority::~TestAuthority()
{
    EVP_PKEY_free(m_impl->rootKey);
    EVP_PKEY_free(m_impl->caKey);
    EVP_PKEY_free(m_impl->caKeyP256);
    EVP_PKEY_free(m_impl->otherKey);
    delete m_impl;
}

// Built on first use and kept until the process ends. Every caller gets the same root, which is
// what lets a Call take its root independently of the attestation it checks.
const TestAuthority& TestAuthority::shared()
{
    static const TestAuthority authority;
    return authority;
}

const Bytes& TestAuthority::rootDER() const { return m_impl->root; }

// The key ID is the SHA-256 of the encoded public point, header byte included, and identifies the
// new credential key both in the authenticator data and to the caller.
Attestation TestAuthority::make(const AttestationSpec& spec) const
{
    Attestation out;
    EVP_PKEY* credKey = newKey(spec.credOnP384 ? "P-384" : "P-256");
    out.credentialPoint = publicPoint(credKey);
    out.keyID = sha256(out.credentialPoint);

    // Authenticator data.
    Bytes auth = sha256(spec.rpAppID.value_or(spec.appID));
    auth.push_back(0x40);
    // Four bytes, most significant first: a counter of 7 becomes 00 00 00 07.
    for (int k = 3; k >= 0; --k)
        auth.push_back(static_cast<std::uint8_t>(spec.counter >> (8 * k)));
    // Both defaults fill exactly 16 bytes; the production one is nine letters and seven zeros. An
    // override needs 16 bytes too, or every later offset moves.
    Bytes aaguid = spec.aaguid.value_or(spec.development ? bytesOf("appattestdevelop")
                                                         : Bytes{'a', 'p', 'p', 'a', 't', 't', 'e', 's', 't', 0, 0, 0, 0, 0, 0, 0});
    auth.insert(auth.end(), aaguid.begin(), aaguid.end());
    // The declared length is independent of the 32 bytes that follow, so a recipe with 31 makes
    // the two disagree.
    auth.push_back(static_cast<std::uint8_t>(spec.credentialIdLength >> 8));
    auth.push_back(static_cast<std::uint8_t>(spec.credentialIdLength));
    Bytes credID = out.keyID;
    // Alters only the copy embedded here. The returned keyID still matches the certificate, so the
    // two can be told apart.
    if (spec.wrongCredentialID)
        credID[0] ^= 0xFF;
    auth.insert(auth.end(), credID.begin(), credID.end());
    Bytes x(out.credentialPoint.begin() + 1, out.credentialPoint.begin() + 33);
    // On P-256 the point ends at 65 bytes and this is the full y coordinate. A P-384 point is
    // longer, and the cut merely yields 32 bytes of it, which is enough for a case expected to
    // fail on the certificate's curve.
    Bytes y(out.credentialPoint.begin() + 33, out.credentialPoint.begin() + std::min<std::size_t>(65, out.credentialPoint.size()));
    // Changes one bit of the coordinate after the point was recorded, so the COSE key differs from
    // the certificate while keeping its form and length.
    if (spec.coseOtherPoint)
        x[5] ^= 0x01;
    std::vector<std::pair<Bytes, Bytes>> cose = {{cbor::integer(1), cbor::integer(2)},
                                                 {cbor::integer(3), cbor::integer(-7)},
                                                 {cbor::integer(-1), cbor::integer(1)},
                                                 {cbor::integer(-2), cbor::bytes(x)},
                                                 {cbor::integer(-3), cbor::bytes(y)}};
    if (spec.coseExtraEntry)
        cose.emplace_back(cbor::integer(-4), cbor::bytes(Bytes(32, 1)));
    const Bytes coseItem = spec.coseKey.value_or(cbor::map(cose));
    auth.insert(auth.end(), coseItem.begin(), coseItem.end());
    if (spec.extensions)
        auth.insert(auth.end(), spec.extensions->begin(), spec.extensions->end());
    auth.insert(auth.end(), spec.trailing.begin(), spec.trailing.end());
    // Replaces the whole block before the nonce is computed, so even nonsense data gets a matching
    // nonce and reaches the checks on its contents.
    if (spec.authDataOverride)
        auth = *spec.authDataOverride;
    out.authData = auth;

    Bytes bound = auth;
    // The callback exists for hashes that depend on the key ID, which is not known until the key
    // has been generated above.
    const Bytes clientDataHash = spec.clientDataHashFor ? spec.clientDataHashFor(out.keyID) : spec.clientDataHash;
    bound.insert(bound.end(), clientDataHash.begin(), clientDataHash.end());
    Bytes nonce = sha256(bound);
    // Done before the certificate is signed, so the signature is valid and only the comparison of
    // the nonce can fail.
    if (spec.wrongNonce)
        nonce[0] ^= 0xFF;

    // Intermediate.
    EVP_PKEY* caKey = spec.caOnP256 ? m_impl->caKeyP256 : m_impl->caKey;
    // The key picked for the intermediate also signs the credential below. With the P-256 variant
    // the signatures therefore still verify, and the curve is the only thing wrong.
    CertSpec ca;
    ca.subject = "Velmora Test Attestation CA";
    ca.issuer = spec.caIssuerIsRoot ? "Velmora Test Root" : "Somebody Else";
    ca.key = caKey;
    ca.signer = spec.caSignedByRoot ? m_impl->rootKey : m_impl->otherKey;
    ca.md = spec.caSignedWithSHA384 ? EVP_sha384() : EVP_sha256();
    ca.notBefore = year2020;
    ca.notAfter = year2045 - 86400;
    ca.serial = 2;
    // A non-CA intermediate is made by leaving the extension out, not by writing an explicit
    // FALSE.
    if (spec.caIsCA)
        ca.extensions.emplace_back("2.5.29.19", true, caConstraints);
    ca.extensions.emplace_back("2.5.29.15", true, spec.caMayIssue ? keyCertSign : digitalSignatureOnly);
    out.intermediateCert = makeCert(ca);

    // Credential certificate.
    CertSpec cred;
    cred.subject = "Velmora Test Credential";
    cred.issuer = spec.credIssuerIsCA ? ca.subject : "Somebody Else";
    cred.key = credKey;
    // Swaps the signer but keeps the issuer name, so the name check passes and the signature is
    // what fails.
    cred.signer = spec.credSignedByCA ? caKey : m_impl->otherKey;
    cred.md = spec.credSignedWithSHA256 ? EVP_sha256() : EVP_sha384();
    cred.notBefore = spec.credNotBefore;
    cred.notAfter = spec.credNotAfter;
    cred.serial = 3;
    if (spec.credIsCA)
        cred.extensions.emplace_back("2.5.29.19", true, caConstraints);
    // Omission takes precedence over a supplied value. The default wraps the nonce as a SEQUENCE
    // holding [1] with an OCTET STRING inside.
    if (!spec.omitNonce)
        cred.extensions.emplace_back("1.2.840.113635.100.8.2", false,
                                     spec.nonceExtension.value_or(der::seq({der::context(1, der::octets(nonce))})));
    // A supplied value is used as it is. Otherwise the extension lists whichever of name and
    // version is set, and with neither it is absent altogether.
    if (spec.osExtension) {
        cred.extensions.emplace_back("1.2.840.113635.100.8.7", false, *spec.osExtension);
    } else if (spec.osName || spec.osVersion) {
        std::vector<Bytes> items;
        if (spec.osName)
            items.push_back(der::context(1026, der::octets(bytesOf(*spec.osName))));
        if (spec.osVersion)
            items.push_back(der::context(1400, der::octets(bytesOf(*spec.osVersion))));
        cred.extensions.emplace_back("1.2.840.113635.100.8.7", false, der::seq(items));
    }
    if (!spec.omitACL) {
        cred.extensions.emplace_back("1.2.840.113635.100.8.6", false,
                                     spec.aclValue.value_or(der::seq({der::context(3, der::octets(fullSecurityACL()))})));
    }
    out.credentialCert = makeCert(cred);
    EVP_PKEY_free(credKey);

    // Envelope.
    std::vector<Bytes> certs{cbor::bytes(out.credentialCert), cbor::bytes(out.intermediateCert)};
    // The credential comes first and the intermediate second. A count of 1 drops the intermediate,
    // and 3 repeats it to fill the list.
    if (spec.certificateCount == 1)
        certs.pop_back();
    while (static_cast<int>(certs.size()) < spec.certificateCount)
        certs.push_back(cbor::bytes(out.intermediateCert));
    const Bytes receipt = spec.receiptAsText ? cbor::text("receipt") : cbor::bytes(spec.receipt);
    // Nothing signs this outer map, so the switches for the receipt's type, the format name and
    // the extra key leave certificates and nonce intact.
    std::vector<std::pair<Bytes, Bytes>> top = {
        {cbor::text("fmt"), cbor::text(spec.fmt)},
        {cbor::text("attStmt"), cbor::map({{cbor::text("x5c"), cbor::array(certs)}, {cbor::text("receipt"), receipt}})},
        {cbor::text("authData"), cbor::bytes(auth)}};
    if (spec.extraTopLevelKey)
        top.emplace_back(cbor::text("extra"), cbor::integer(0));
    out.object = cbor::map(top);
    return out;
}

// The last argument is a finished CBOR item, unlike the raw bytes before it, so a test can pass
// text where bytes belong.
Bytes attestationObject(const Bytes& credentialCert, const Bytes& intermediateCert, const Bytes& receipt,
                        const Bytes& authDataItem)
{
    return cbor::map({{cbor::text("fmt"), cbor::text("apple-appattest")},
                      {cbor::text("attStmt"),
                       cbor::map({{cbor::text("x5c"), cbor::array({cbor::bytes(credentialCert), cbor::bytes(intermediateCert)})},
                                  {cbor::text("receipt"), cbor::bytes(receipt)}})},
                      {cbor::text("authData"), authDataItem}});
}

TestSigner::TestSigner() : m_key(newKey("P-256")) {}

TestSigner::~TestSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key)); }

Bytes TestSigner::publicKeyDER() const
{
    unsigned char* out = nullptr;
    const int len = i2d_PUBKEY(static_cast<EVP_PKEY*>(m_key), &out);
    Bytes der(out, out + len);
    OPENSSL_free(out);
    return der;
}

// Hashes the message with SHA-256 itself, so pass the message and not its digest. The first
// EVP_DigestSign call gives only an upper bound for the DER signature; the second sets the real
// length, hence the final resize.
Bytes TestSigner::sign(const Bytes& message) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(m_key));
    EVP_DigestSign(ctx, nullptr, &len, message.data(), message.size());
    Bytes sig(len);
    EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size());
    sig.resize(len);
    EVP_MD_CTX_free(ctx);
    return sig;
}

// Self-signs with a temporary key that is freed before returning, so nothing can later be issued
// under this certificate. The digest is SHA-256 whatever the curve, and only the extensions passed
// in are present.
Bytes makeCertificate(const std::vector<std::tuple<std::string, bool, Bytes>>& extensions,
                      const std::string& commonName, const char* curve)
{
    EVP_PKEY* key = newKey(curve);
    CertSpec s;
    s.subject = s.issuer = commonName;
    s.key = s.signer = key;
    s.md = EVP_sha256();
    s.notBefore = year2020;
    s.notAfter = year2045;
    s.extensions = extensions;
    Bytes der = makeCert(s);
    EVP_PKEY_free(key);
    return der;
}

} // namespace velmora::test
