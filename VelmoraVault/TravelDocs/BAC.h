#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace velmora {

class PassportTransport;
class SecureMessagingSession;
struct MRZ;

// Basic access control: the terminal and the chip prove to each other that
// they know the key seed of the printed zone and agree the keys and counter of
// a triple-DES secure-messaging session, in three plain exchanges.
struct BAC {
    // What the terminal sent, kept until the chip's answer is verified.
    struct Challenge {
        // The whole EXTERNAL AUTHENTICATE APDU, 46 bytes.
        Bytes command;
        Bytes rndIFD;
        Bytes kIFD;
        Bytes rndIC;

        friend bool operator==(const Challenge&, const Challenge&) = default;
    };

    // Carries no sentence; its text is the case name.
    class Failure : public Error {
    public:
        enum class Case { challengeRefused, mutualAuthenticationFailed, replay, badResponse, bacNotSupported };

        explicit Failure(Case kind);
        Case kind() const noexcept { return m_case; }

        friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    // A source of random bytes: count in, that many bytes out.
    using Random = std::function<Bytes(std::size_t)>;

    // The whole exchange with random bytes from the system's source. Throws
    // Failure, SecureMessagingCrypto::Failure or the transport's failure.
    static std::shared_ptr<SecureMessagingSession> perform(PassportTransport& transport, const MRZ& mrz);
    // The same with the caller's random source, asked for 8 bytes (RND.IFD)
    // and then 16 (K.IFD) once the chip's challenge is in.
    static std::shared_ptr<SecureMessagingSession> perform(PassportTransport& transport, const MRZ& mrz,
                                                           const Random& random);

    // Builds EXTERNAL AUTHENTICATE. Throws SecureMessagingCrypto::Failure.
    static Challenge challenge(const Bytes& seed, const Bytes& rndIC, const Bytes& rndIFD, const Bytes& kIFD);

    // Verifies the chip's whole answer (status word included) and makes the
    // session. Throws Failure or SecureMessagingCrypto::Failure.
    static std::shared_ptr<SecureMessagingSession> complete(const Bytes& seed, const Challenge& challenge,
                                                            const Bytes& response);
};

} // namespace velmora
