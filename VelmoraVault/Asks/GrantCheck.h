#pragma once

#include "VelmoraVault/Asks/ProcessorClient.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct EscrowDeposit;

// The processor's gatekeeper for an escrow grant: before it acts on the
// details sealed to it, the grant must be addressed to it, granted, open and
// signed by both parties with keys their marks authorize; the deposit must
// have been made for this grant; and the material must be what the subject
// signed. Each check returns normally or throws the first Failure. Pure;
// callable from any thread.
struct GrantCheck {
    class Failure : public Error {
    public:
        enum class Case {
            notThisProcessor,
            notGranted,
            windowClosed,
            missing,
            sealedUnderAnotherGrant,
            depositForAnotherGrant,
            subjectDidNotSign,
            relyingPartyDidNotSign,
            materialNotWhatWasSigned,
        };

        static Failure notThisProcessor(std::string processor);
        static Failure notGranted(std::string state);
        static Failure windowClosed(std::string expiresAt);
        static Failure missing(std::string what);
        static Failure sealedUnderAnotherGrant(std::string earlier);
        static Failure depositForAnotherGrant(std::string part);
        static Failure subjectDidNotSign();
        static Failure relyingPartyDidNotSign();
        static Failure materialNotWhatWasSigned();

        Case kind() const noexcept { return m_case; }
        const std::string& payload() const noexcept { return m_payload; }
        // The sentence: lower-case, without a final stop.
        const std::string& description() const noexcept { return sentence(); }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_payload == b.m_payload;
        }

    private:
        Failure(Case kind, std::string payload, std::string sentence)
            : Error(std::move(sentence)), m_case(kind), m_payload(std::move(payload))
        {
        }
        Case m_case;
        std::string m_payload;
    };

    // Keys are DER SubjectPublicKeyInfo of P-256 keys, as each mark currently
    // authorizes them.
    static void verifyGrant(const ProcessorClient::Grant& grant, std::string_view processorLocator,
                            const std::vector<Bytes>& subjectKeys, const std::vector<Bytes>& relyingKeys, Date now);
    static void verifyBinding(const EscrowDeposit& deposit, const ProcessorClient::Grant& grant,
                              std::string_view processorLocator);
    // The sealed hash, when the grant and the directory both name it.
    static std::string verifySealed(std::string_view sealed, const ProcessorClient::Grant& grant,
                                    std::string_view reportedHash);
};

} // namespace velmora
