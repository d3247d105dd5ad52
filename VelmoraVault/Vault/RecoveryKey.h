#pragma once

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Roster/RosterEntry.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Vault/VaultCrypto.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

struct RosterState;

// A recovery kit: a device of its own on the device list, with a P-256
// signing key and a P-256 key-agreement (wrapping) key. Outside the list it
// exists only as one file, the envelope: its public half in plain text, its
// private half sealed with AES-256-GCM under a key derived from the
// passphrase by PBKDF2-HMAC-SHA256. Every operation is a pure function and may
// run on any thread; making and opening a kit each run the full derivation.
class RecoveryKey {
public:
    static constexpr std::size_t minimumPassphraseLength = 10;
    static constexpr std::int64_t currentIterations = 600000;
    static constexpr std::int64_t version1Iterations = 310000;
    static constexpr std::size_t derivedKeyBytes = 32;
    static constexpr std::size_t saltBytes = 16;
    static constexpr std::size_t shortestSealedBytes = 17;
    static constexpr const char* currentFormat = "velmora.recovery/v2";
    static constexpr const char* version1Format = "velmora.recovery/v1";

    // No text of its own: the kit screens choose the words.
    class Failure : public Error {
    public:
        enum class Case {
            passphraseTooShort,
            wrongPassphrase,
            notAVelmoraRecovery,
            malformed,
            derivationFailed,
            weakKeyDerivation,
        };
        explicit Failure(Case kind);
        Case kind() const { return m_case; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    enum class Standing { onList, replaced, headMissing };

    // The kit file. Byte strings are unpadded base64url texts, kept exactly as
    // written so that the header is rebuilt from the file's own strings.
    struct Envelope {
        struct KDF {
            std::string name;
            std::string hash;
            std::int64_t iterations = 0;
            std::string salt;
            friend bool operator==(const KDF&, const KDF&) = default;
        };

        std::string format;
        std::string locator;
        std::string entryID;
        std::string signingPublicKey;
        std::string wrappingPublicKey;
        KDF kdf;
        std::string iv;
        std::string sealed;
        std::string createdAt;
        // Written together or not at all; an absent one is left out.
        std::optional<std::int64_t> headVersion;
        std::optional<std::string> headHash;

        // The JSON object with the snake_case keys of the file.
        nlohmann::json toJSON() const;
        // Checks presence and types only; throws Failure(malformed).
        static Envelope fromJSON(const nlohmann::json& json);
        // The file's bytes, and their reading (bounded JSON; malformed for
        // anything that is not an envelope).
        Bytes fileBytes() const;
        static Envelope fromFileBytes(const Bytes& data);

        friend bool operator==(const Envelope&, const Envelope&) = default;
    };

    // The version and head hash of the device-list version that carries the
    // kit's entry.
    struct ListHead {
        std::int64_t version = 0;
        Bytes hash;
    };

    RecoveryKey(p256::PrivateKey signing, p256::PrivateKey wrapping, Uuid entryID);
    // Fresh keys for an entry id; the signing key's public point has the
    // smaller of its two y values, so it can be written by x alone.
    static RecoveryKey make(const Uuid& entryID);

    const p256::PrivateKey& signing() const { return m_signing; }
    const p256::PrivateKey& wrapping() const { return m_wrapping; }
    const Uuid& entryID() const { return m_entryID; }
    // 91-byte DER public keys.
    Bytes signingPublicKeyDER() const;
    Bytes wrappingPublicKeyDER() const;

    // Throws Failure (passphraseTooShort, derivationFailed) or the cipher's
    // VaultCrypto::Failure.
    Envelope makeKit(const std::string& passphrase, const std::string& locator, const std::optional<ListHead>& head,
                     Date createdAt) const;
    // Throws Failure; the first check that fails ends the call.
    static RecoveryKey openKit(const Envelope& envelope, const std::string& passphrase);
    // The same opening with the key already derived from the passphrase
    // (deriveKey with the envelope's salt and count): every check of the
    // envelope and of what it seals is made, only the derivation is not.
    static RecoveryKey openSealed(const Envelope& envelope, const Bytes& derivedKey);
    // PBKDF2-HMAC-SHA256 of the passphrase's UTF-8 bytes exactly as given;
    // 32 bytes. weakKeyDerivation for a count outside 1 to 4294967295.
    static Bytes deriveKey(const std::string& passphrase, const Bytes& salt, std::int64_t iterations);
    // The associated data of the current format: the header's lines joined by
    // line feeds, ten of them, or twelve when a head field is present.
    static Bytes authenticatedHeader(const Envelope& envelope);

    RosterEntry rosterEntry(const std::string& label, Date addedAt) const;
    // Signed by the kit's own signing key (DER). Throws Error when the key
    // cannot sign.
    SignedDeviceKey signedDeviceKey(Date publishedAt) const;
    // The wrapping key as a key reference that is never stored, for opening
    // sealed data.
    VaultCrypto::PrivateKey wrappingKeyReference() const;

    static Standing standing(const Envelope& envelope, const RosterState& state);
    // True for a location in cloud-synchronised storage, judged by its path.
    static bool isInCloudFolder(const std::filesystem::path& location);

private:
    p256::PrivateKey m_signing;
    p256::PrivateKey m_wrapping;
    Uuid m_entryID;
};

} // namespace velmora
