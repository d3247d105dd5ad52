#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <memory>
#include <optional>

struct evp_pkey_st;

namespace velmora::p256 {

// A P-256 private key held in memory (the software stand-in for a key made in
// secure hardware). Copies share the key.
class PrivateKey {
public:
    // A new random key; none only when the crypto library fails.
    static std::optional<PrivateKey> generate();
    // Reads the DER form written by `der`; none unless it is a P-256 key.
    static std::optional<PrivateKey> fromDER(const Bytes& der);

    Bytes der() const;
    // The key from its 32-byte big-endian private scalar; none unless the
    // scalar lies in 1 to n - 1.
    static std::optional<PrivateKey> fromScalar(const Bytes& scalar);
    // The 32-byte big-endian private scalar; empty when it cannot be read.
    Bytes scalar() const;
    // The 65-byte uncompressed X9.63 point 04 || X || Y.
    Bytes publicKeyX963() const;
    // ECDSA with SHA-256 over the message; the signature in DER. None only
    // when the crypto library fails.
    std::optional<Bytes> sign(const Bytes& message) const;
    // ECDH with the peer's uncompressed point: the 32-byte X coordinate of
    // the shared point. None when the peer is not a point on the curve.
    std::optional<Bytes> sharedSecret(const Bytes& peerX963) const;

    friend bool operator==(const PrivateKey& a, const PrivateKey& b) { return a.m_key == b.m_key; }

private:
    explicit PrivateKey(std::shared_ptr<evp_pkey_st> key) : m_key(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> m_key;
};

// The 91-byte DER SubjectPublicKeyInfo of an uncompressed P-256 point; none
// when the bytes are not a point on the curve.
std::optional<Bytes> subjectPublicKeyInfo(const Bytes& x963);

// The 65-byte uncompressed point of a P-256 DER SubjectPublicKeyInfo; none
// for any other bytes.
std::optional<Bytes> publicPointFromDER(const Bytes& spki);

// True when `spki` is the DER SubjectPublicKeyInfo of a P-256 key.
bool isPublicKeyDER(const Bytes& spki);

// An ECDSA signature as its two 32-byte big-endian integers.
struct Signature {
    Bytes r;
    Bytes s;

    // Strict DER: one SEQUENCE of two positive INTEGERs, nothing after it,
    // each at most 32 bytes once leading zeros are dropped.
    static std::optional<Signature> fromDER(const Bytes& der);
    // Exactly 64 bytes: r then s.
    static std::optional<Signature> fromRaw(const Bytes& raw);

    Bytes der() const;
    Bytes raw() const;

    friend bool operator==(const Signature&, const Signature&) = default;
};

// ECDSA over SHA-256 of the message with the key given as DER
// SubjectPublicKeyInfo. False for a malformed key or a wrong signature.
bool verify(const Signature& signature, const Bytes& message, const Bytes& publicKeyDER);

} // namespace velmora::p256
