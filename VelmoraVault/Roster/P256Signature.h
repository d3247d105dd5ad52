#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <memory>
#include <optional>

namespace velmora {

// How a verifier reads signature bytes.
enum class SignatureForm {
    // Exactly 64 bytes are raw r||s, anything else is DER (the roster chain's
    // rule: a DER signature that happens to be 64 bytes long fails).
    rawWhen64Bytes,
    // DER first and, when that does not read, raw 64-byte r||s.
    derThenRaw,
};

// A P-256 public key read once from its DER SubjectPublicKeyInfo, for checking
// many signatures with it.
class P256PublicKey {
public:
    // None unless the bytes are exactly one P-256 SubjectPublicKeyInfo.
    static std::optional<P256PublicKey> load(const Bytes& der);

    // ECDSA over SHA-256 of the message; false for an unreadable signature.
    bool verifies(const Bytes& signature, const Bytes& message, SignatureForm form) const;

private:
    struct Handle;
    std::shared_ptr<Handle> m_handle;
};

// ECDSA P-256 over SHA-256 of the message with a DER SubjectPublicKeyInfo key.
// False on any failure to read the key or the signature; never throws.
bool verifyP256(const Bytes& publicKeyDER, const Bytes& signature, const Bytes& message, SignatureForm form);

} // namespace velmora
