#pragma once

#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <any>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

namespace p256 {
class PrivateKey;
}
class KeyRef;
class KeyStore;

// The kinds of statement a signing session may sign. The raw text of each
// case is its name.
enum class SignedKind {
    listVersion,
    admission,
    claim,
    statement,
    challenge,
    rekey,
    relay,
    pushDevice,
    itemsGrant,
    read,
    deviceKey,
    decline,
    block,
};

std::string_view rawValue(SignedKind kind);
template <> std::optional<SignedKind> fromRawValue<SignedKind>(std::string_view text);
template <> std::span<const SignedKind> allCases<SignedKind>();

// A key that can sign inside a signing session: the mark's identity key, a
// hardware session key or a software key in memory.
class SessionKey {
public:
    virtual ~SessionKey() = default;

    // The public key as DER SubjectPublicKeyInfo (91 bytes for P-256). May
    // throw the key's own failure.
    virtual Bytes publicSPKI() const = 0;

    // ECDSA P-256 over SHA-256 of `data`, DER-encoded. `reason` is the
    // session's prompt text and `context` its authentication context (a
    // std::shared_ptr<AuthContext>) for keys that ask the person; keys that
    // do not ask ignore both. May throw the key's own failure.
    virtual Bytes sessionSign(const Bytes& data, const std::string& reason, const std::any& context) const = 0;

protected:
    SessionKey() = default;
    SessionKey(const SessionKey&) = default;
    SessionKey& operator=(const SessionKey&) = default;
};

// A failure of a session key of this module: the key could not be made or
// could not sign.
class SessionKeyFailure : public Error {
public:
    using Error::Error;
};

// A P-256 private key held in memory.
class SoftwareSessionKey final : public SessionKey {
public:
    explicit SoftwareSessionKey(std::shared_ptr<const p256::PrivateKey> key);
    // A fresh random key; throws SessionKeyFailure when none can be made.
    static SoftwareSessionKey generate();

    const p256::PrivateKey& key() const { return *m_key; }

    Bytes publicSPKI() const override;
    Bytes sessionSign(const Bytes& data, const std::string& reason, const std::any& context) const override;

private:
    std::shared_ptr<const p256::PrivateKey> m_key;
};

// A key held by the secure-hardware stand-in: made with no access-control
// flags and usable after first unlock on this device only, so signing with it
// asks no one. Each key lives in a store of its own and is never written out.
class EnclaveSessionKey final : public SessionKey {
public:
    // Throws SessionKeyFailure when the store cannot make the key.
    static EnclaveSessionKey make();

    Bytes publicSPKI() const override;
    Bytes sessionSign(const Bytes& data, const std::string& reason, const std::any& context) const override;

private:
    EnclaveSessionKey(std::shared_ptr<KeyStore> store, std::shared_ptr<const KeyRef> key);
    std::shared_ptr<KeyStore> m_store;
    std::shared_ptr<const KeyRef> m_key;
};

} // namespace velmora
