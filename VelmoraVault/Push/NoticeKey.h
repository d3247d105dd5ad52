#pragma once

#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// This device's second signing key, one per mark: a P-256 key of the shared
// key store that signs without asking the person. It signs the acts of the
// push registration (a new token, the reading of a notice); only its public
// half and its signatures leave the store.
struct NoticeKey {
    class Failure : public Error {
    public:
        enum class Case { keychain, underlying, enclaveUnavailable };

        // A key-store call answered this status.
        static Failure keychain(std::int32_t status);
        // A key or signing call failed; the platform's description, or "no
        // public half".
        static Failure underlying(std::string description);
        // The key store cannot make keys on this computer.
        static Failure enclaveUnavailable();

        Case kind() const noexcept { return m_case; }
        std::int32_t status() const noexcept { return m_status; }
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

    // The keychain access group the key belongs to. The key store here serves
    // this application alone, so every lookup sees the same keys.
    static constexpr std::string_view accessGroup = "Q4KT9VHM2P.com.corvane.velmora.mac";
    // The UTF-8 of "id.velmora.noticekey.v1." followed by the locator.
    static Bytes tag(std::string_view locator);

    // The mark's key, or none. Throws keychain for a lookup failure other than
    // "not found".
    static std::optional<NoticeKey> load(std::string_view locator);
    // The mark's key, made when there is none (accessible after first unlock,
    // this device only, no presence asked). Calls for one locator run one at a
    // time, so two first calls make one key. Throws Failure.
    static NoticeKey loadOrCreate(std::string_view locator);
    // Removes the mark's key; succeeds when there is none. Throws keychain.
    static void remove(std::string_view locator);

    // The 91-byte DER SubjectPublicKeyInfo of the public half. Throws
    // underlying.
    Bytes publicKeyDER() const;
    // ECDSA P-256 with SHA-256 over the message, DER-encoded. Throws
    // underlying.
    Bytes sign(const Bytes& message) const;

    KeyRef key;
};

} // namespace velmora
