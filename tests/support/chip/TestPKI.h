// A small public-key infrastructure for tests of passive authentication and
// CSCA master lists: country signing authorities, document signers, document
// security objects and master lists, all made with OpenSSL's own C API so
// that they check the library rather than mirror it.
#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct evp_pkey_st;

namespace velmora::chip {

// DER helpers: an element of a one- or two-byte tag, an OBJECT IDENTIFIER
// from dotted text, a small INTEGER, and a UTCTime.
Bytes tlv(std::initializer_list<std::uint8_t> tag, const Bytes& value);
Bytes oid(const std::string& dotted);
Bytes integer(std::int64_t value);
Bytes utcTime(const std::string& text);
Bytes concat(std::initializer_list<Bytes> parts);

inline const char* const kSHA1 = "1.3.14.3.2.26";
inline const char* const kSHA256 = "2.16.840.1.101.3.4.2.1";
inline const char* const kSHA224 = "2.16.840.1.101.3.4.2.4";
inline const char* const kEcdsaSHA256 = "1.2.840.10045.4.3.2";
inline const char* const kRsaSHA256 = "1.2.840.113549.1.1.11";
inline const char* const kRsaEncryption = "1.2.840.113549.1.1.1";

// A key and its certificate.
class TestAuthority {
public:
    // rsaPSS: a key of the RSASSA-PSS type, whose signatures default to PSS
    // padding when none is named.
    enum class Key { p256, rsa, p256Explicit, rsaPSS };

    struct Subject {
        std::string country;
        std::vector<std::string> commonNames;
    };

    // A self-signed CA certificate, valid 2020 to 2040.
    static TestAuthority root(Subject subject, Key key = Key::p256);
    // A certificate issued by this one, valid 2020 to 2040 unless given.
    TestAuthority issue(Subject subject, Key key = Key::p256, bool ca = false,
                        std::optional<std::pair<std::string, std::string>> validity = std::nullopt) const;

    const Bytes& certificate() const { return m_certificate; }
    evp_pkey_st* key() const { return m_key.get(); }
    bool isRSA() const;
    // The default signature algorithm for the key with SHA-256.
    std::string signatureOID() const { return isRSA() ? kRsaSHA256 : kEcdsaSHA256; }
    // Signs the bytes with the digest (dotted) under the key's default
    // scheme: PKCS#1 v1.5, ECDSA, or PSS for an RSA-PSS key.
    Bytes sign(const Bytes& data, const std::string& digestOID) const;

private:
    std::shared_ptr<evp_pkey_st> m_key;
    Bytes m_certificate;
};

// A CMS SignedData, with every part a test may want to get wrong.
struct SignedDataParts {
    std::string contentType;
    Bytes content;
    const TestAuthority* signer = nullptr;
    // The certificates field; none when empty.
    std::vector<Bytes> certificates;
    bool signedAttributes = true;
    // Name the signer by subject key identifier (80) instead of issuer and
    // serial number (30).
    bool subjectKeyIdentifier = false;
    std::string digestAlgorithm = kSHA256;
    // The signer's default when empty.
    std::string signatureAlgorithm;
    // The messageDigest attribute's value instead of the content's digest.
    std::optional<Bytes> messageDigest;
    // A signing-time attribute holding this element (17 or 18 tagged).
    std::optional<Bytes> signingTime;
    bool spoilSignature = false;
};
Bytes signedData(const SignedDataParts& parts);

// A CMS SignedData made by OpenSSL's own CMS signer over the content, the
// signer's certificate included, signed with RSASSA-PSS under the digest
// (dotted) with a salt of this many bytes; -2 (RSA_PSS_SALTLEN_MAX) lets
// OpenSSL take the longest salt the key allows, as `openssl cms` does by
// default. The signer must hold an RSA key.
Bytes cmsSignedDataPSS(const TestAuthority& signer, const std::string& contentType, const Bytes& content,
                       const std::string& digestOID, int saltLength);

// The LDS security object: version, hash algorithm, one hash per group.
// Group numbers may be given pre-encoded as INTEGER contents.
Bytes ldsSecurityObject(const std::string& hashOID, const std::vector<std::pair<Bytes, Bytes>>& hashes);
std::vector<std::pair<Bytes, Bytes>> groupHashes(const std::map<int, Bytes>& files, const std::string& hashOID);
Bytes digestOf(const Bytes& data, const std::string& hashOID);

// A CscaMasterList content (version 0 and the set of the entries as given).
Bytes cscaMasterList(const std::vector<Bytes>& entries);

// DG1 of a zone text.
Bytes dg1(const std::string& zone);
// DG2 holding a JPEG portrait of the bytes.
Bytes dg2(const Bytes& jpeg);

// A whole test state: its CSCA, a document signer, and EF.SOD for files.
struct TestState {
    TestAuthority csca;
    TestAuthority signer;

    explicit TestState(TestAuthority::Key key = TestAuthority::Key::p256, const std::string& country = "UT");
    // EF.SOD (with its 77 tag) over the files with SHA-256.
    Bytes sod(const std::map<int, Bytes>& files) const;
};

} // namespace velmora::chip
