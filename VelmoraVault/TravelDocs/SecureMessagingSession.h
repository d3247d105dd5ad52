#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/TravelDocs/SecureChannel.h"

#include <cstdint>

namespace velmora {

// Two-key triple-DES secure messaging, the channel that basic access control
// leaves behind. Commands get their data encrypted and a retail MAC; answers
// are authenticated and decrypted before their data is used. Shared by
// reference: every holder advances the one send sequence counter.
class SecureMessagingSession : public SecureChannel {
public:
    // The chip-side failures of every secure channel. Carries no sentence; its
    // text is the case name with its value in decimal.
    class Failure : public Error {
    public:
        enum class Case { cardError, responseNotAuthentic, malformedResponse };

        // The status word SW1 × 256 + SW2.
        static Failure cardError(std::uint16_t statusWord);
        static Failure responseNotAuthentic();
        static Failure malformedResponse();

        Case kind() const noexcept { return m_case; }
        std::uint16_t statusWord() const noexcept { return m_statusWord; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_statusWord == b.m_statusWord;
        }

    private:
        Failure(Case kind, std::uint16_t statusWord, std::string text);
        Case m_case;
        std::uint16_t m_statusWord;
    };

    // Stores the keys (16 bytes each, odd parity) and the 8-byte counter.
    SecureMessagingSession(Bytes encryptionKey, Bytes macKey, Bytes sendSequenceCounter);
    ~SecureMessagingSession() override;
    SecureMessagingSession(const SecureMessagingSession&) = delete;
    SecureMessagingSession& operator=(const SecureMessagingSession&) = delete;

    const Bytes& encryptionKey() const { return m_encryptionKey; }
    const Bytes& macKey() const { return m_macKey; }
    const Bytes& sendSequenceCounter() const { return m_ssc; }

    // Advances the counter first, then builds the protected APDU. Command data
    // goes encrypted in DO'87' with its padding indicator, or for an odd
    // instruction (whose data are BER-TLV) in DO'85' without one. Only short
    // APDUs: data that would not fit, or a negative le, fail with badLength.
    // Throws SecureMessagingCrypto::Failure.
    Bytes protect(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                  const std::optional<Bytes>& data, std::optional<int> le) override;

    // Checks the status word, the MAC over the counter and the answer's DO'85'
    // or DO'87' and DO'99', then the protected status (anything but 90 00 is a
    // cardError), and returns the decrypted data. Throws Failure or
    // SecureMessagingCrypto::Failure.
    Bytes unprotect(const Bytes& response) override;

private:
    void incrementCounter();
    static Bytes lengthOctets(std::size_t length);

    Bytes m_encryptionKey;
    Bytes m_macKey;
    Bytes m_ssc;
};

} // namespace velmora
