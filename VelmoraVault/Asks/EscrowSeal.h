#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

namespace p256 {
class PrivateKey;
}

// Escrow material sealed so that only a processor's devices can read it: each
// recipient key gets its own envelope (a one-time P-256 key, ECDH, HKDF-SHA256
// salted with the one-time point, AES-256-GCM over the whole payload), and the
// sealed text is named everywhere by the SHA-256 of its exact characters.
// Pure functions; usable from any thread.
struct EscrowSeal {
    // The algorithm tag: the "alg" member and the HKDF info of every envelope.
    static constexpr std::string_view alg = "velmora.escrow.seal.v1";

    class Failure : public Error {
    public:
        enum class Case { malformed, noRecipients, notAddressedToThisDevice };

        static Failure malformed(std::string reason) { return Failure(Case::malformed, std::move(reason)); }
        static Failure noRecipients() { return Failure(Case::noRecipients, "noRecipients"); }
        static Failure notAddressedToThisDevice()
        {
            return Failure(Case::notAddressedToThisDevice, "notAddressedToThisDevice");
        }

        Case kind() const noexcept { return m_case; }
        // The reason of a malformed container; the case name otherwise.
        const std::string& reason() const noexcept { return m_reason; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_reason == b.m_reason;
        }

    private:
        Failure(Case kind, std::string reason) : Error(reason), m_case(kind), m_reason(std::move(reason)) {}
        Case m_case;
        std::string m_reason;
    };

    // Seals the payload to every recipient (DER SubjectPublicKeyInfo of a P-256
    // key), in order. Throws noRecipients for an empty list, and an Error when
    // a recipient key does not read or the crypto library fails; nothing is
    // returned in part.
    static std::string seal(const Bytes& payload, const std::vector<Bytes>& recipients);

    // The payload of the first envelope this key opens. Throws Failure:
    // malformed for a damaged container, notAddressedToThisDevice when no
    // envelope opens. A damaged envelope is only skipped.
    static Bytes open(std::string_view sealed, const p256::PrivateKey& privateKey);

    // Unpadded base64url of SHA-256 over the sealed text's UTF-8, exactly as
    // given: 43 characters.
    static std::string sealedHash(std::string_view sealed);

    // The flat form of a deposit: the map as a compact JSON object, sealed.
    static std::string sealValues(const std::map<std::string, std::string>& values,
                                  const std::vector<Bytes>& recipients);
    // Opens and reads the payload as a deposit (either form); its values.
    // Throws the failure of either step.
    static std::map<std::string, std::string> openValues(std::string_view sealed, const p256::PrivateKey& privateKey);
};

} // namespace velmora
