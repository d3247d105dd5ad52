#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Cipher.h"
#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/Entropy.h"
#include "mrtd-core/MrtdError.h"
#include "mrtd-core/PacePassword.h"
#include "mrtd-core/PaceProtocol.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace mrtd {

// What a finished run leaves: the session keys and suite, the chip's
// ephemeral key as received and, from a chip-authentication mapping, the
// chip's encrypted authentication data (passed on unchecked).
struct PaceOutcome {
    Bytes k_enc;
    Bytes k_mac;
    CipherSuite suite = CipherSuite::Aes128;
    Bytes chip_public_key;
    std::optional<Bytes> chip_authentication_data;
};

// The answer to one chip response: the next command to send, or the outcome.
using PaceStep = std::variant<Bytes, PaceOutcome>;

// One PACE exchange (version 2, generic mapping; the chip-authentication
// mapping runs the same way): MSE:Set AT, then four GENERAL AUTHENTICATE
// commands. It never touches a transport: it hands out commands and takes
// the chip's answers. Every chip value is checked before use; any failure
// ends the run for good. Used once, by one caller at a time.
class PaceRun {
public:
    // `parameter_id`, when given, is named to the chip in MSE:Set AT (needed
    // when the chip offers several parameter sets). Refuses a key agreement
    // that does not fit the group and the integrated mapping.
    static MrtdResult<PaceRun> start(const PaceProtocol& protocol, DomainGroup group, const PacePassword& password,
                                     EntropySource& entropy, std::optional<std::uint8_t> parameter_id = std::nullopt);

    PaceRun(PaceRun&&) noexcept;
    PaceRun& operator=(PaceRun&&) noexcept;
    PaceRun(const PaceRun&) = delete;
    PaceRun& operator=(const PaceRun&) = delete;
    ~PaceRun();

    // The MSE:Set AT command. Only once; a second call fails and leaves the
    // run as it was.
    MrtdResult<Bytes> begin();

    // The chip's complete answer (data and status word) to the last command.
    MrtdResult<PaceStep> advance(ByteView response);

    bool finished() const;

private:
    struct NotBegun {};
    struct SetAtSent {};
    struct NonceRequested {};
    struct MappingSent {
        Bytes nonce;
        Bytes mapping_private;
    };
    struct KeySent {
        Bytes ephemeral_private;
        Bytes ephemeral_public;
    };
    struct TokenSent {
        Bytes k_enc;
        Bytes k_mac;
        Bytes chip_public;
        Bytes chip_token;
    };
    struct Finished {};
    struct Failed {};
    using State = std::variant<NotBegun, SetAtSent, NonceRequested, MappingSent, KeySent, TokenSent, Finished, Failed>;

    PaceRun(PaceProtocol protocol, DomainGroup group, Bytes password_key, std::uint8_t password_reference,
            EntropySource& entropy, std::optional<std::uint8_t> parameter_id);

    MrtdResult<PaceStep> on_set_at(ByteView response);
    MrtdResult<PaceStep> on_nonce(ByteView response);
    MrtdResult<PaceStep> on_mapping(MappingSent& state, ByteView response);
    MrtdResult<PaceStep> on_key(KeySent& state, ByteView response);
    MrtdResult<PaceStep> on_token(TokenSent& state, ByteView response);
    MrtdResult<Bytes> token(ByteView mac_key, ByteView public_key) const;
    bool elliptic() const { return m_protocol.key_agreement == KeyAgreement::Ecdh; }

    PaceProtocol m_protocol;
    DomainGroup m_group;
    Bytes m_password_key;
    std::uint8_t m_password_reference = 1;
    EntropySource* m_entropy;
    std::optional<std::uint8_t> m_parameter_id;
    State m_state;
};

} // namespace mrtd
