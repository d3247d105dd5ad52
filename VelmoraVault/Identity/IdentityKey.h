#pragma once

#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// This device's mark signing key: a private P-256 key in the key store, found
// by its application tag. There is at most one current key and, while a key
// replacement is under way, at most one pending key. Every operation goes to
// the shared key store (KeyStore::shared) and may block on it; the signing
// operations may wait for the person to answer the presence gate.
struct IdentityKey : SessionKey {
    // The stored key; copies share it.
    KeyRef key;

    explicit IdentityKey(KeyRef key) : key(std::move(key)) {}

    // As a session key: the public key in DER, and signForSession with the
    // session's reason and context. Throw Failure and SigningError.
    Bytes publicSPKI() const override;
    Bytes sessionSign(const Bytes& data, const std::string& reason, const std::any& context) const override;

    enum class Presence { biometryCurrentSet, userPresence };
    enum class Rotation { deviceLost, deliberate };

    class Failure : public Error {
    public:
        enum class Case { keychain, underlying, enclaveUnavailable, alreadyExists, notFound, denied };

        static Failure keychain(std::int32_t status);
        static Failure underlying(std::string description);
        static Failure enclaveUnavailable();
        static Failure alreadyExists();
        static Failure notFound();
        static Failure denied();

        Case kind() const noexcept { return m_case; }
        // The keychain status of `keychain`.
        std::int32_t status() const noexcept { return m_status; }
        // The platform's description of `underlying`.
        const std::string& description() const noexcept { return m_description; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_status == b.m_status && a.m_description == b.m_description;
        }

    private:
        Failure(Case kind, std::int32_t status, std::string description, std::string sentence);
        Case m_case;
        std::int32_t m_status;
        std::string m_description;
    };

    // The failure of signForSession: the failed call's error domain and code,
    // with a sentence for the person that names neither.
    class SigningError : public Error {
    public:
        SigningError(std::string domain, std::int64_t code);
        const std::string& domain() const noexcept { return m_domain; }
        std::int64_t code() const noexcept { return m_code; }
        friend bool operator==(const SigningError& a, const SigningError& b)
        {
            return a.m_domain == b.m_domain && a.m_code == b.m_code;
        }

    private:
        std::string m_domain;
        std::int64_t m_code;
    };

    static constexpr const char* chipProofNote =
        "Re-read a chipped document. The issuer's signature proves who you are; the new key proves it is this device.";

    // The application tags: the UTF-8 bytes of "id.velmora.identity.v1" and
    // "id.velmora.identity.pending.v1", made once.
    static const Bytes& currentTag();
    static const Bytes& pendingTag();

    static bool enclaveAvailable();

    // A new current key protected as the policy says. Refused with
    // alreadyExists when one exists; a lookup that fails for any other reason
    // than "not found" is reported (keychain) rather than risking a second key
    // under the tag.
    static IdentityKey create(PresencePolicy policy);
    static IdentityKey load();
    static bool exists();
    // A new pending key; an earlier pending key is replaced.
    static IdentityKey createPending(PresencePolicy policy);
    static IdentityKey loadPending();
    // The pending key becomes the current key in one step, replacing the old
    // current key: a failure leaves both keys as they were.
    static void promotePending();
    static void deletePending();
    // Deletes the current key ("delete" in other languages).
    static void remove();

    // The 65-byte uncompressed public point.
    Bytes publicKeyX963() const;
    // The 91-byte DER SubjectPublicKeyInfo.
    Bytes publicKeyDER() const;

    // A context that spares further questions for `reuseSeconds` once the
    // person has confirmed.
    static std::shared_ptr<AuthContext> authContext(std::string prompt, double reuseSeconds);

    // ECDSA P-256 with SHA-256 over the message, DER-encoded, after asking the
    // person with `prompt`. The key is looked up again under the current tag;
    // without a context a failed lookup falls back to this value's key, with
    // one it fails (keychain).
    Bytes sign(const Bytes& message, const std::string& prompt,
               const std::shared_ptr<AuthContext>& context = nullptr) const;

    // The signing request of a signing session: always the stored current
    // key. `context` counts only when it holds a std::shared_ptr<AuthContext>.
    // Throws SigningError.
    static Bytes signForSession(const Bytes& message, const std::string& prompt, const std::any& context = {});

    // ECDSA P-256 over SHA-256 of the message, the signature in DER or raw
    // 64-byte r||s, the key as DER SubjectPublicKeyInfo. Never throws.
    static bool verify(const Bytes& signature, const Bytes& message, const Bytes& publicKeyDER);
    // DER first; then exactly 64 raw bytes; none otherwise.
    static std::optional<p256::Signature> parseSignature(const Bytes& signature);

    // The policy the current key was made with; none when there is no key or
    // its protection matches no policy.
    static std::optional<PresencePolicy> storedPolicy();

    struct AccessControlDescription {
        std::int32_t status = 0;
        // "<no kSecAttrAccessControl>" when the key has none; none when the
        // lookup failed.
        std::optional<std::string> description;
    };
    static AccessControlDescription describeStoredAccessControl();
};

// The key-store protection a policy gives a new key.
KeyAccess keyAccess(PresencePolicy policy);

} // namespace velmora
