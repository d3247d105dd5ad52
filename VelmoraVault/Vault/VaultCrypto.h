#pragma once

#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace velmora {

// This computer's vault wrapping key and the key wrap of the item vault: each
// sealed file's random content key is wrapped once per recipient device by
// ECDH with a one-time P-256 key, HKDF-SHA256 (salted with the one-time
// public point) and AES-256-GCM. Wrapping needs only the recipient's public
// key; unwrapping needs its private key, whose every use passes the presence
// gate. The wrapping key lives in the shared key store under its own tag.
class VaultCrypto {
public:
    static constexpr std::size_t kKeyBytes = 32;
    static constexpr std::size_t kNonceBytes = 12;
    static constexpr std::size_t kTagBytes = 16;
    static constexpr std::size_t kPointBytes = 65;
    // Access flags of the wrapping key: private-key usage and user presence.
    static constexpr std::uint32_t kWrappingKeyFlags = 0x40000001;

    // The key store tag of the wrapping key (28 bytes) and the HKDF info of
    // every wrap (21 bytes).
    static const Bytes& wrappingTag();
    static const Bytes& wrapInfo();

    // One content key wrapped for one recipient.
    struct WrappedKey {
        // The sender's one-time public key, uncompressed (65 bytes).
        Bytes ephemeralPublicKey;
        Bytes nonce;
        // The content key encrypted, as long as the key.
        Bytes ciphertext;
        Bytes tag;

        friend bool operator==(const WrappedKey&, const WrappedKey&) = default;
    };

    // The private half of the wrapping key with the authentication context it
    // was found with; a recent authentication in that context covers later
    // key agreements.
    struct PrivateKey {
        KeyRef key;
        std::shared_ptr<AuthContext> context;
    };

    // Failures carry no sentence for the person; the text is the case name
    // with its values, for logs.
    class Failure : public Error {
    public:
        enum class Case {
            keychain,
            underlying,
            enclaveUnavailable,
            notFound,
            denied,
            corrupt,
            // A parameter of the wrong size or a one-time key that is not a
            // point on the curve: the crypto library refused the input before
            // any authentication was tried.
            invalidParameter,
        };

        static Failure keychain(std::int32_t status);
        static Failure underlying(std::string description);
        static Failure enclaveUnavailable() { return Failure(Case::enclaveUnavailable, "enclaveUnavailable"); }
        static Failure notFound() { return Failure(Case::notFound, "notFound"); }
        static Failure denied() { return Failure(Case::denied, "denied"); }
        static Failure corrupt() { return Failure(Case::corrupt, "corrupt"); }
        static Failure invalidParameter(std::string what);

        Case kind() const { return m_case; }
        std::int32_t status() const { return m_status; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_status == b.m_status && a.sentence() == b.sentence();
        }

    private:
        Failure(Case kind, std::string text, std::int32_t status = 0)
            : Error(std::move(text)), m_case(kind), m_status(status)
        {
        }
        Case m_case;
        std::int32_t m_status;
    };

    // Finds this computer's wrapping key, or makes it when the store has none.
    // Throws Failure: denied for a cancelled lookup, keychain for any other
    // status, and the failures of making it.
    static PrivateKey wrappingKey(std::shared_ptr<AuthContext> context = nullptr);
    static PrivateKey createWrappingKey();
    // A missing key counts as deleted.
    static void deleteWrappingKey();

    // `key` is a raw content key; `recipientX963` a P-256 public point.
    static WrappedKey wrap(const Bytes& key, const Bytes& recipientX963);
    static Bytes unwrap(const WrappedKey& wrapped, const PrivateKey& privateKey);
    static WrappedKey wrapForOwnKey(const Bytes& key, const PrivateKey& privateKey);
    // A fresh content key seals the plaintext (combined form) and is wrapped
    // for the key's own public half.
    static std::pair<WrappedKey, Bytes> seal(const Bytes& plaintext, const PrivateKey& privateKey);
    static Bytes open(const Bytes& ciphertext, const WrappedKey& wrapped, const PrivateKey& privateKey);

    static WrappedKey wrapForThisDevice(const Bytes& key, std::shared_ptr<AuthContext> context = nullptr);
    static Bytes unwrapOnThisDevice(const WrappedKey& wrapped, std::shared_ptr<AuthContext> context = nullptr);
    static std::pair<WrappedKey, Bytes> sealForThisDevice(const Bytes& plaintext);
    static Bytes openOnThisDevice(const Bytes& ciphertext, const WrappedKey& wrapped,
                                  std::shared_ptr<AuthContext> context = nullptr);

    // AES-256-GCM in combined form: 12-byte random nonce, ciphertext, 16-byte
    // tag, no associated data. Opening fewer than 28 bytes is an
    // invalidParameter failure; anything that does not authenticate is
    // corrupt.
    static Bytes sealCombined(const Bytes& key, const Bytes& plaintext);
    static Bytes openCombined(const Bytes& key, const Bytes& combined);

    // AES-256-GCM with a caller's 12-byte nonce and associated data:
    // ciphertext followed by the 16-byte tag. Any other nonce size, or a
    // sealed value shorter than a tag, is an invalidParameter failure before
    // anything is read; a value that does not authenticate is corrupt.
    static Bytes sealGCM(const Bytes& key, const Bytes& nonce, const Bytes& plaintext, const Bytes& aad);
    static Bytes openGCM(const Bytes& key, const Bytes& nonce, const Bytes& sealed, const Bytes& aad);

    // HKDF-SHA256 (RFC 5869) of a shared secret: 32 bytes.
    static Bytes deriveKey(const Bytes& secret, const Bytes& salt, const Bytes& info);
};

// The stored form: an object of the four fields as padded standard base64;
// reading requires all four (throws vaultjson::DecodingError).
nlohmann::json wrappedKeyJson(const VaultCrypto::WrappedKey& wrapped);
VaultCrypto::WrappedKey wrappedKeyFromJson(const nlohmann::json& json);

} // namespace velmora
