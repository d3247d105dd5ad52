#pragma once

#include "VelmoraVault/Support/Bytes.h"

namespace velmora {

// How a verifier reads signature bytes.
enum class SignatureForm {
    // Exactly 64 bytes are raw r||s, anything else is DER (the roster chain's
    // rule: a DER signature that happens to be 64 bytes long fails).
    rawWhen64Bytes,
    // DER first and, when that does not read, raw 64-byte r||s.
    derThenRaw,
};

// ECDSA P-256 over SHA-256 of the message with a DER SubjectPublicKeyInfo key.
// False on any failure to read the key or the signature; never throws.
bool verifyP256(const Bytes& publicKeyDER, const Bytes& signature, const Bytes& message, SignatureForm form);

} // namespace velmora
