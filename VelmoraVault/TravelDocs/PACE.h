#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/TravelDocs/SecureChannel.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

struct mrtd_pace_run;
struct mrtd_channel;

namespace velmora {

class PassportTransport;
class PACEChannel;
struct MRZ;

// PACE through the chip-protocol engine: this side reads EF.CardAccess,
// hands the engine the zone's password pieces, carries the engine's
// commands to the chip and its answers back, and wraps the channel the
// engine leaves behind. The engine chooses the protocol, builds and checks
// every message and keeps the session keys.
struct PACE {
    class Failure : public Error {
    public:
        enum class Case { notAvailable, refused, failed };

        // The chip offers no PACE this engine can run, or the engine would
        // not begin.
        static Failure notAvailable(std::string text);
        // The chip answered a PACE command with a status word other than 90 00.
        static Failure refused(std::uint16_t statusWord, std::string text);
        // Anything else that went wrong in the exchange or the channel.
        static Failure failed(std::string text);

        Case kind() const noexcept { return m_case; }
        std::uint16_t statusWord() const noexcept { return m_statusWord; }
        const std::string& text() const noexcept { return m_text; }
        // The English sentence shown for the failure.
        const std::string& message() const noexcept { return sentence(); }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_statusWord == b.m_statusWord && a.m_text == b.m_text;
        }

    private:
        Failure(Case kind, std::uint16_t statusWord, std::string text, std::string sentence);
        Case m_case;
        std::uint16_t m_statusWord;
        std::string m_text;
    };

    // One engine run, freed when the object goes.
    class Run {
    public:
        // Begins an engine run. Throws Failure (notAvailable).
        Run(const Bytes& cardAccess, const MRZ& mrz);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        // MSE:Set AT. Throws Failure.
        Bytes firstCommand();
        // The next command for the chip's whole answer to the last one, or
        // nothing once the exchange is complete. Throws Failure.
        std::optional<Bytes> step(const Bytes& response);
        // What a non-zero engine code of this run means.
        Failure failure(std::int32_t code) const;

        mrtd_pace_run* handle() const { return m_handle; }

    private:
        mrtd_pace_run* m_handle = nullptr;
    };

    // EF.CardAccess read in the clear, or nothing when the chip has none.
    // Throws the transport's failures (except on SELECT of the master file,
    // which is not looked at).
    static std::optional<Bytes> readCardAccess(PassportTransport& transport);

    // The whole exchange. Throws Failure or the transport's failure unchanged.
    static std::shared_ptr<PACEChannel> establish(PassportTransport& transport, const Bytes& cardAccess,
                                                  const MRZ& mrz);

    // The engine's interface version and the version this side was built for.
    static std::pair<int, int> engineVersion();
};

// The secure-messaging channel that a PACE exchange leaves behind. Chip
// refusals and forged answers fail with the same values as the triple-DES
// channel; anything else is a PACE::Failure.
class PACEChannel : public SecureChannel {
public:
    // Takes ownership of the engine channel.
    explicit PACEChannel(mrtd_channel* handle);
    ~PACEChannel() override;
    PACEChannel(const PACEChannel&) = delete;
    PACEChannel& operator=(const PACEChannel&) = delete;

    Bytes protect(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                  const std::optional<Bytes>& data, std::optional<int> le) override;
    Bytes unprotect(const Bytes& response) override;

    // What a non-zero engine code of this channel means.
    std::variant<SecureMessagingSession::Failure, PACE::Failure> failure(std::int32_t code) const;

    mrtd_channel* handle() const { return m_handle; }

private:
    [[noreturn]] void fail(std::int32_t code) const;
    mrtd_channel* m_handle = nullptr;
};

} // namespace velmora
