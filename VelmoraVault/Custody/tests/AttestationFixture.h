#pragma once

// Synthetic App Attest attestations for tests: a P-384 test root, a P-384
// intermediate and a P-256 credential certificate made with OpenSSL, the
// authenticator data and COSE key, and a small CBOR writer that can also
// write what a strict reader must refuse.

#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora::test {

// Minimal CBOR writer: each call returns one encoded item.
namespace cbor {
Bytes head(int major, std::uint64_t n);
Bytes integer(std::int64_t v);
Bytes bytes(const Bytes& b);
Bytes text(const std::string& s);
Bytes array(const std::vector<Bytes>& items);
Bytes map(const std::vector<std::pair<Bytes, Bytes>>& pairs);
} // namespace cbor

// Minimal DER writer for hand-made values.
namespace der {
Bytes tlv(std::uint8_t identifier, const Bytes& content);
Bytes seq(const std::vector<Bytes>& items);
Bytes octets(const Bytes& b);
Bytes utf8(const std::string& s);
// [n] EXPLICIT (constructed, context-specific), also for tag numbers above 30.
Bytes context(std::uint32_t n, const Bytes& content);
} // namespace der

// What to put in an attestation; the defaults make one that verifies for the
// desktop build at `validAt` with the production aaguid.
struct AttestationSpec {
    std::string appID = "Q4KT9VHM2P.com.corvane.velmora.mac";
    Bytes clientDataHash = Bytes(32, 0x11);
    // When set, the client data hash is computed from the key id (a statement
    // names the key it attests).
    std::function<Bytes(const Bytes& keyID)> clientDataHashFor;
    std::optional<std::string> osName = std::string("macosx");
    std::optional<std::string> osVersion = std::string("15.4");
    bool development = false;

    // Certificates.
    bool caIsCA = true;
    bool caMayIssue = true;
    bool credIsCA = false;
    bool credOnP384 = false;
    bool caIssuerIsRoot = true;
    bool caSignedWithSHA384 = true;
    bool caSignedByRoot = true;
    bool credIssuerIsCA = true;
    bool credSignedWithSHA256 = true;
    bool credSignedByCA = true;
    bool caOnP256 = false;
    std::int64_t credNotBefore = 1'700'000'000; // seconds since 1970
    std::int64_t credNotAfter = 1'800'000'000;
    std::optional<Bytes> nonceExtension;  // the nonce extension's value as written
    bool omitNonce = false;
    bool wrongNonce = false;
    bool omitACL = false;
    std::optional<Bytes> aclValue;        // the ACL extension's value as written
    std::optional<Bytes> osExtension;     // the OS extension's value as written

    // Authenticator data.
    std::optional<std::string> rpAppID;   // the identifier hashed into rpIdHash
    std::uint32_t counter = 0;
    std::optional<Bytes> aaguid;
    std::uint16_t credentialIdLength = 32;
    bool wrongCredentialID = false;
    std::optional<Bytes> coseKey;         // replaces the COSE key item
    bool coseExtraEntry = false;
    bool coseOtherPoint = false;
    std::optional<Bytes> extensions;      // authenticator extensions item
    Bytes trailing;                       // bytes after the extensions
    std::optional<Bytes> authDataOverride;

    // Envelope.
    std::string fmt = "apple-appattest";
    bool extraTopLevelKey = false;
    int certificateCount = 2;
    Bytes receipt = Bytes{0x30, 0x01, 0x02};
    bool receiptAsText = false;
};

struct Attestation {
    Bytes object;         // the CBOR attestation object
    Bytes keyID;          // SHA-256 of the credential public point
    Bytes authData;
    Bytes credentialCert;
    Bytes intermediateCert;
    Bytes credentialPoint;
};

// A test root and intermediate made once per process (their keys are random).
class TestAuthority {
public:
    static const TestAuthority& shared();
    const Bytes& rootDER() const;
    // Seconds since 1970 inside every default validity period.
    static constexpr double validAt = 1'750'000'000;

    Attestation make(const AttestationSpec& spec) const;

    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

private:
    struct Impl;
    Impl* m_impl;
};

// A P-256 signing key for statements: DER SubjectPublicKeyInfo and DER signatures.
class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    Bytes publicKeyDER() const;
    Bytes sign(const Bytes& message) const;

private:
    void* m_key;
};

// Signs a generic self-signed certificate for reader tests with the given
// extensions (OID, critical, DER value), common name and curve.
Bytes makeCertificate(const std::vector<std::tuple<std::string, bool, Bytes>>& extensions,
                      const std::string& commonName = "Velmora Reader Test", const char* curve = "P-256");

// The envelope of an attestation object around the given parts.
Bytes attestationObject(const Bytes& credentialCert, const Bytes& intermediateCert, const Bytes& receipt,
                        const Bytes& authDataItem);

} // namespace velmora::test
