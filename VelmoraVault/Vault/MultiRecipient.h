#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Vault/VaultCrypto.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace velmora {

// One plaintext sealed once under a fresh content key, with that key wrapped
// for every recipient device. Recipients are P-256 public keys in DER
// SubjectPublicKeyInfo form and are named in the sealed payload by their
// recipient id: the unpadded base64url of SHA-256 over those DER bytes.
class MultiRecipient {
public:
    struct Envelope {
        std::string recipient;
        VaultCrypto::WrappedKey wrapped;

        friend bool operator==(const Envelope&, const Envelope&) = default;
    };

    struct Sealed {
        // One per recipient, in the order the recipients were given.
        std::vector<Envelope> envelopes;
        // Combined AES-256-GCM form: nonce, ciphertext, tag; always 28 bytes
        // longer than the plaintext.
        Bytes ciphertext;
        Date sealedAt;

        // Whether some envelope names this key. The key is not parsed, so any
        // bytes may be asked about.
        bool hasRecipient(const Bytes& publicKeyDER) const;
        // SHA-256 of the combined ciphertext.
        Bytes ciphertextDigest() const;

        friend bool operator==(const Sealed&, const Sealed&) = default;
    };

    // No text of its own: the screens choose their words.
    class Failure : public Error {
    public:
        enum class Case { noRecipients, notARecipient, badRecipientKey, corrupt };
        explicit Failure(Case kind);
        Case kind() const { return m_case; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    // Throws Failure (noRecipients before anything else, badRecipientKey for
    // any recipient that is not a DER P-256 key) or VaultCrypto::Failure.
    static Sealed seal(const Bytes& plaintext, const std::vector<Bytes>& recipients, Date sealedAt);
    // Opens with the first envelope that names `publicKeyDER`; notARecipient
    // when none does; VaultCrypto failures pass unchanged.
    static Bytes open(const Sealed& sealed, const Bytes& publicKeyDER, const VaultCrypto::PrivateKey& privateKey);
    static Sealed reseal(const Sealed& sealed, const Bytes& publicKeyDER, const VaultCrypto::PrivateKey& privateKey,
                         const std::vector<Bytes>& recipients, Date sealedAt);
    static std::string recipientID(const Bytes& publicKeyDER);
};

// The stored form: {"ciphertext", "envelopes", "sealedAt"}; reading checks the
// presence and types of the keys (throws vaultjson::DecodingError).
nlohmann::json sealedJson(const MultiRecipient::Sealed& sealed);
MultiRecipient::Sealed sealedFromJson(const nlohmann::json& json);

} // namespace velmora
