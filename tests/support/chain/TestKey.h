#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace velmora::test {

// A software P-256 key for tests: signs like a device would.
class TestKey {
public:
    // A fresh random key.
    static TestKey generate();
    // The key of a PEM private key text, for a test whose result depends on
    // the key itself (the mark drawn from it). Throws std::runtime_error
    // for a text that is no P-256 private key.
    static TestKey fromPEM(std::string_view pem);

    // DER SubjectPublicKeyInfo, 91 bytes.
    const Bytes& publicKeyDER() const { return m_publicDER; }
    // Unpadded base64url of the DER key, as rosters carry it.
    std::string publicKeyText() const;

    // ECDSA P-256 over SHA-256 of the message, DER as platform keys make it.
    Bytes signDER(const Bytes& message) const;
    // The same signature as raw 64-byte r||s, as roster versions carry it.
    Bytes signRaw(const Bytes& message) const;

    friend bool operator==(const TestKey& a, const TestKey& b) { return a.m_publicDER == b.m_publicDER; }

private:
    std::shared_ptr<EVP_PKEY> m_key;
    Bytes m_publicDER;
};

// The DER SubjectPublicKeyInfo of a fresh key of another algorithm (Ed25519):
// a well-formed key that the roster classes as "foreign".
Bytes foreignPublicKeyDER();

} // namespace velmora::test
