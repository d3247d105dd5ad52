/*
 * Creates keys and certificates with OpenSSL and assembles the signed structures around them by
 * hand from small DER builders. Each builder returns a complete element, so larger structures grow
 * from the inside out by nesting tlv and concat calls. An authority keeps its certificate as DER
 * and parses it again when it issues or is named as a signer. signedData writes SignedData byte by
 * byte so that single parts can be made wrong, while cmsSignedDataPSS leaves the same job to
 * OpenSSL. Failed checks throw std::runtime_error, and the RSA keys and the serial counter are
 * shared by the whole process.
 */
#include "tests/support/chip/TestPKI.h"

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace velmora::chip {

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("test PKI: ") + what);
    }
}

std::shared_ptr<EVP_PKEY> newKey(TestAuthority::Key kind)
{
    if (kind == TestAuthority::Key::rsa) {
        // RSA generation is slow: every RSA authority of a test run shares
        // one key pair, which is all the tests need of it.
        static std::once_flag once;
        static std::shared_ptr<EVP_PKEY> shared;
        // A failed generation still uses up the flag: shared stays null, and every later request
        // for an RSA key throws at the check below.
        std::call_once(once, [] {
            shared.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)), EVP_PKEY_free);
        });
        check(shared != nullptr, "RSA key");
        return shared;
    }
    if (kind == TestAuthority::Key::rsaPSS) {
        static std::once_flag once;
        static std::shared_ptr<EVP_PKEY> shared;
        std::call_once(once, [] {
            std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
                EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr), EVP_PKEY_CTX_free);
            // Stays null if any step of the setup fails, so one check after the call_once covers
            // them all.
            EVP_PKEY* made = nullptr;
            if (context && EVP_PKEY_keygen_init(context.get()) == 1 &&
                EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) == 1)
                EVP_PKEY_generate(context.get(), &made);
            shared.reset(made, EVP_PKEY_free);
        });
        check(shared != nullptr, "RSA-PSS key");
        return shared;
    }
    std::shared_ptr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    check(key != nullptr, "EC key");
    if (kind == TestAuthority::Key::p256Explicit) {
        // Makes the public key carry the full curve parameters instead of the curve's name. It has
        // to be set before makeCertificate copies the key into a certificate.
        check(EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_ENCODING,
                                             OSSL_PKEY_EC_ENCODING_EXPLICIT) == 1,
              "explicit parameters");
    }
    return key;
}

// An OID not listed here, kSHA256 among them, gets SHA-256. A structure can therefore name a
// digest unknown to this function and still be built and signed.
const EVP_MD* mdOf(const std::string& digestOID)
{
    if (digestOID == kSHA1)
        return EVP_sha1();
    if (digestOID == kSHA224)
        return EVP_sha224();
    if (digestOID == "2.16.840.1.101.3.4.2.2")
        return EVP_sha384();
    if (digestOID == "2.16.840.1.101.3.4.2.3")
        return EVP_sha512();
    return EVP_sha256();
}

// Takes over a buffer that an i2d function allocated, copies it and frees it, so the caller must
// not use data afterwards. The length must be the one that call returned, and not negative.
Bytes der(int length, unsigned char* data)
{
    Bytes out(data, data + length);
    OPENSSL_free(data);
    return out;
}

void addExtension(X509* subject, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // The context lets a value refer to the certificates: "hash" is computed from the subject's
    // public key, which must already be set.
    X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // X509_add_ext appends a copy, so the extension made here is still ours to free.
    X509_add_ext(subject, extension, -1);
    X509_EXTENSION_free(extension);
}

// Gives each certificate of the process its own serial number, also across threads. Signers are
// named by issuer and serial, so two certificates from one issuer must not share one.
std::atomic<long> serials{1000};

// A null issuer and issuerKey make a self-signed certificate: the subject's own name and key then
// stand in for the issuer's.
Bytes makeCertificate(const TestAuthority::Subject& subject, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                      const std::pair<std::string, std::string>& validity)
{
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serials++);
    X509_NAME* name = X509_get_subject_name(x.get());
    if (!subject.country.empty()) {
        X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(subject.country.c_str()), -1, -1, 0);
    }
    for (const std::string& cn : subject.commonNames) {
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                                   -1, 0);
    }
    // Copies the name as it is now, so a self-signed certificate needs all its subject entries
    // added before this.
    X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name);
    check(ASN1_TIME_set_string(X509_getm_notBefore(x.get()), validity.first.c_str()) == 1, "not before");
    check(ASN1_TIME_set_string(X509_getm_notAfter(x.get()), validity.second.c_str()) == 1, "not after");
    check(X509_set_pubkey(x.get(), key) == 1, "public key");
    X509* signerCert = issuer ? issuer : x.get();
    addExtension(x.get(), signerCert, NID_subject_key_identifier, "hash");
    if (ca) {
        addExtension(x.get(), signerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x.get(), signerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(x.get(), signerCert, NID_key_usage, "critical,digitalSignature");
    }
    // The signature covers everything set above, so nothing may change after it. X509_sign returns
    // the signature's size, hence the test for more than zero.
    check(X509_sign(x.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "certificate signature");
    unsigned char* out = nullptr;
    const int length = i2d_X509(x.get(), &out);
    check(length > 0 && out != nullptr, "certificate encoding");
    return der(length, out);
}

std::unique_ptr<X509, decltype(&X509_free)> parse(const Bytes& certificate)
{
    // d2i_X509 moves the pointer it is given past what it read, so it gets a local one. Bytes that
    // do not parse give a null certificate.
    const unsigned char* p = certificate.data();
    return {d2i_X509(nullptr, &p, static_cast<long>(certificate.size())), X509_free};
}

const std::pair<std::string, std::string> kDefaultValidity{"20200101000000Z", "20400101000000Z"};

} // namespace

Bytes tlv(std::initializer_list<std::uint8_t> tag, const Bytes& value)
{
    Bytes out(tag);
    const std::size_t n = value.size();
    // Lengths up to 127 fit in one byte. Longer ones get a byte of 0x80 plus the number of length
    // bytes, then the length, highest byte first: 128 becomes 81 80, and 300 becomes 82 01 2C.
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        Bytes length;
        for (std::size_t rest = n; rest > 0; rest >>= 8) {
            length.insert(length.begin(), static_cast<std::uint8_t>(rest & 0xFF));
        }
        out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Needs at least two arcs, since the first two are merged into one number. An empty arc makes
// std::stoull throw.
Bytes oid(const std::string& dotted)
{
    std::vector<std::uint64_t> arcs;
    std::size_t start = 0;
    while (start <= dotted.size()) {
        const std::size_t dot = dotted.find('.', start);
        // At the last arc dot is npos, and the huge count that results makes substr take the rest
        // of the text.
        arcs.push_back(std::stoull(dotted.substr(start, dot - start)));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    Bytes content;
    // Writes seven bits per byte, highest group first, with the top bit set on all but the last
    // byte. 840 is 6 * 128 + 72, so it becomes 86 48.
    auto base128 = [&content](std::uint64_t v) {
        Bytes groups{static_cast<std::uint8_t>(v & 0x7F)};
        for (v >>= 7; v > 0; v >>= 7)
            groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
        content.insert(content.end(), groups.begin(), groups.end());
    };
    // The first two arcs share one number: 1.2 gives 42 (2A) and 2.16 gives 96 (60).
    base128(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        base128(arcs[i]);
    return tlv({0x06}, content);
}

// For values of zero and above. The loop runs at least once, so zero still gets its one content
// byte.
Bytes integer(std::int64_t value)
{
    Bytes content;
    do {
        content.insert(content.begin(), static_cast<std::uint8_t>(value & 0xFF));
        value >>= 8;
    } while (value > 0);
    // A set top bit would make the number negative, so a zero byte goes in front: 128 becomes 02
    // 02 00 80.
    if (content.front() & 0x80)
        content.insert(content.begin(), 0x00);
    return tlv({0x02}, content);
}

Bytes utcTime(const std::string& text) { return tlv({0x17}, bytesOf(text)); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TestAuthority TestAuthority::root(Subject subject, Key key)
{
    TestAuthority authority;
    authority.m_key = newKey(key);
    authority.m_certificate = makeCertificate(subject, authority.m_key.get(), nullptr, nullptr, true, kDefaultValidity);
    return authority;
}

TestAuthority TestAuthority::issue(Subject subject, Key key, bool ca,
                                   std::optional<std::pair<std::string, std::string>> validity) const
{
    // Under an RSA kind the new authority may hold the same key pair as its issuer. Their subject
    // key identifiers are then equal too, and only names and serial numbers tell the certificates
    // apart.
    TestAuthority authority;
    authority.m_key = newKey(key);
    auto issuer = parse(m_certificate);
    authority.m_certificate = makeCertificate(subject, authority.m_key.get(), issuer.get(), m_key.get(), ca,
                                              validity.value_or(kDefaultValidity));
    return authority;
}

// An rsaPSS key is a separate type to OpenSSL and answers false, so cmsSignedDataPSS turns it
// away.
bool TestAuthority::isRSA() const { return EVP_PKEY_is_a(m_key.get(), "RSA"); }

Bytes TestAuthority::sign(const Bytes& data, const std::string& digestOID) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    check(EVP_DigestSignInit(context.get(), nullptr, mdOf(digestOID), nullptr, m_key.get()) == 1, "sign init");
    std::size_t length = 0;
    // Without a buffer this call only reports the largest possible size. An ECDSA signature varies
    // in length and may come out shorter, so the vector is cut to the real length after signing.
    check(EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) == 1, "signature length");
    Bytes signature(length);
    check(EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) == 1, "signature");
    signature.resize(length);
    return signature;
}

Bytes digestOf(const Bytes& data, const std::string& hashOID)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    check(EVP_Digest(data.data(), data.size(), out.data(), &length, mdOf(hashOID), nullptr) == 1, "digest");
    out.resize(length);
    return out;
}

Bytes signedData(const SignedDataParts& parts)
{
    check(parts.signer != nullptr, "a signer");
    const Bytes digestAlgorithm = tlv({0x30}, oid(parts.digestAlgorithm));
    // This only names an algorithm. The signature itself follows the signer's key, so a test can
    // make the two disagree.
    const Bytes signatureAlgorithm =
        tlv({0x30}, oid(parts.signatureAlgorithm.empty() ? parts.signer->signatureOID() : parts.signatureAlgorithm));
    const Bytes encapsulated = tlv({0x30}, concat({oid(parts.contentType), tlv({0xA0}, tlv({0x04}, parts.content))}));

    Bytes attributes;
    if (parts.signedAttributes) {
        attributes = concat({
            tlv({0x30}, concat({oid("1.2.840.113549.1.9.3"), tlv({0x31}, oid(parts.contentType))})),
            tlv({0x30}, concat({oid("1.2.840.113549.1.9.4"),
                                tlv({0x31}, tlv({0x04}, parts.messageDigest.value_or(
                                                            digestOf(parts.content, parts.digestAlgorithm))))})),
        });
        // The time is itself a signed attribute, so it is left out when signedAttributes is false.
        if (parts.signingTime) {
            attributes = concat({attributes, tlv({0x30}, concat({oid("1.2.840.113549.1.9.5"),
                                                                 tlv({0x31}, *parts.signingTime)}))});
        }
    }
    // With attributes, the signature covers them and reaches the content only through the
    // messageDigest attribute. CMS signs them under the SET tag 31, although the signer info below
    // stores the same bytes under A0.
    Bytes signature = parts.signer->sign(parts.signedAttributes ? tlv({0x31}, attributes) : parts.content,
                                        parts.digestAlgorithm);
    // Flips one bit and keeps the length: in a 256-byte RSA signature only the byte at index 128
    // changes.
    if (parts.spoilSignature)
        signature[signature.size() / 2] ^= 0x01;

    auto signerCertificate = parse(parts.signer->certificate());
    Bytes identifier;
    if (parts.subjectKeyIdentifier) {
        const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(signerCertificate.get());
        check(keyId != nullptr, "subject key identifier");
        // Tag 80 replaces the identifier's own OCTET STRING tag, so only its content bytes are
        // wrapped.
        identifier = tlv({0x80}, Bytes(ASN1_STRING_get0_data(keyId), ASN1_STRING_get0_data(keyId) + ASN1_STRING_length(keyId)));
    } else {
        unsigned char* name = nullptr;
        const int nameLength = i2d_X509_NAME(X509_get_issuer_name(signerCertificate.get()), &name);
        const Bytes issuer = der(nameLength, name);
        unsigned char* serial = nullptr;
        const int serialLength = i2d_ASN1_INTEGER(X509_get_serialNumber(signerCertificate.get()), &serial);
        const Bytes number = der(serialLength, serial);
        identifier = tlv({0x30}, concat({issuer, number}));
    }
    // CMS ties this version to the way the signer is named: 3 for a key identifier, 1 for issuer
    // and serial number.
    Bytes signerInfo = concat({integer(parts.subjectKeyIdentifier ? 3 : 1), identifier, digestAlgorithm});
    if (parts.signedAttributes)
        signerInfo = concat({signerInfo, tlv({0xA0}, attributes)});
    signerInfo = tlv({0x30}, concat({signerInfo, signatureAlgorithm, tlv({0x04}, signature)}));

    Bytes body = concat({integer(3), tlv({0x31}, digestAlgorithm), encapsulated});
    // With no certificates the optional field is absent altogether, not present and empty.
    if (!parts.certificates.empty()) {
        Bytes all;
        for (const Bytes& c : parts.certificates)
            all = concat({all, c});
        body = concat({body, tlv({0xA0}, all)});
    }
    body = concat({body, tlv({0x31}, signerInfo)});
    return tlv({0x30}, concat({oid("1.2.840.113549.1.7.2"), tlv({0xA0}, tlv({0x30}, body))}));
}

Bytes cmsSignedDataPSS(const TestAuthority& signer, const std::string& contentType, const Bytes& content,
                       const std::string& digestOID, int saltLength)
{
    check(signer.isRSA(), "an RSA signer");
    auto certificate = parse(signer.certificate());
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> digestObject(OBJ_txt2obj(digestOID.c_str(), 1),
                                                                           ASN1_OBJECT_free);
    // Unlike mdOf, this has no fallback: a digest OpenSSL does not know ends in an exception.
    const EVP_MD* md = digestObject ? EVP_get_digestbyobj(digestObject.get()) : nullptr;
    check(md != nullptr, "a known digest");
    // The BIO reads the caller's bytes in place, so content must stay alive until CMS_final has
    // read it.
    std::unique_ptr<BIO, decltype(&BIO_free)> data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())),
                                                   BIO_free);
    // CMS_PARTIAL keeps the structure open, so that the content type and the signer can be added
    // before CMS_final. CMS_BINARY stops line endings from being translated.
    const unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        CMS_sign(nullptr, nullptr, nullptr, nullptr, flags), CMS_ContentInfo_free);
    check(cms != nullptr, "CMS signing");
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> type(OBJ_txt2obj(contentType.c_str(), 1),
                                                                   ASN1_OBJECT_free);
    check(type && CMS_set1_eContentType(cms.get(), type.get()) == 1, "content type");
    CMS_SignerInfo* info =
        CMS_add1_signer(cms.get(), certificate.get(), signer.key(), md, flags | CMS_KEY_PARAM);
    check(info != nullptr, "a CMS signer");
    // CMS_KEY_PARAM makes this context available before signing. It belongs to the signer info, so
    // it is not freed here, and the padding must be set before CMS_final signs.
    EVP_PKEY_CTX* keyContext = CMS_SignerInfo_get0_pkey_ctx(info);
    check(keyContext && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, saltLength) == 1,
          "PSS padding");
    check(CMS_final(cms.get(), data.get(), nullptr, flags) == 1, "CMS final");
    unsigned char* out = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &out);
    return der(length, out);
}

Bytes ldsSecurityObject(const std::string& hashOID, const std::vector<std::pair<Bytes, Bytes>>& hashes)
{
    Bytes list;
    for (const auto& [number, hash] : hashes)
        list = concat({list, tlv({0x30}, concat({tlv({0x02}, number), tlv({0x04}, hash)}))});
    return tlv({0x30}, concat({integer(0), tlv({0x30}, oid(hashOID)), tlv({0x30}, list)}));
}

std::vector<std::pair<Bytes, Bytes>> groupHashes(const std::map<int, Bytes>& files, const std::string& hashOID)
{
    std::vector<std::pair<Bytes, Bytes>> out;
    // The map yields the groups in ascending order. The number becomes a single INTEGER content
    // byte, so it must stay within 0 to 127: 128 would read as negative.
    for (const auto& [number, bytes] : files)
        out.emplace_back(Bytes{static_cast<std::uint8_t>(number)}, digestOf(bytes, hashOID));
    return out;
}

Bytes cscaMasterList(const std::vector<Bytes>& entries)
{
    Bytes set;
    // Entries are joined unchanged, in the order given and with duplicates kept.
    for (const Bytes& e : entries)
        set.insert(set.end(), e.begin(), e.end());
    return tlv({0x30}, concat({integer(0), tlv({0x31}, set)}));
}

// A zone of 88 bytes gives 61 5B 5F 1F 58 and then the text: the inner element is 2 + 1 + 88 = 91
// bytes, or 5B.
Bytes dg1(const std::string& zone) { return tlv({0x61}, tlv({0x5F, 0x1F}, bytesOf(zone))); }

// The image element sits directly under 75, with no other element around it.
Bytes dg2(const Bytes& jpeg) { return tlv({0x75}, tlv({0x5F, 0x2E}, jpeg)); }

// The signer is issued by csca, so csca must stay declared before signer in the struct: members
// are initialised in that order.
TestState::TestState(TestAuthority::Key key, const std::string& country)
    : csca(TestAuthority::root({country, {"Test CSCA " + country}}, key)),
      signer(csca.issue({country, {"Test Document Signer " + country}}, key))
{
}

Bytes TestState::sod(const std::map<int, Bytes>& files) const
{
    SignedDataParts parts;
    parts.contentType = "2.23.136.1.1.1";
    parts.content = ldsSecurityObject(kSHA256, groupHashes(files, kSHA256));
    // Borrowed only for the call below, as signedData returns finished bytes that hold no pointer
    // to the signer.
    parts.signer = &signer;
    parts.certificates = {signer.certificate()};
    return tlv({0x77}, signedData(parts));
}

} // namespace velmora::chip
