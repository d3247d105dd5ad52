#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <optional>

namespace velmora {

// An established secure-messaging channel to a chip, whatever protocol opened
// it. Held by shared_ptr: everyone who uses a channel shares its send sequence
// counter, so its users protect one command, send it, and unprotect that
// command's answer before the next protect. Chip-side failures of every
// channel are reported as SecureMessagingSession::Failure.
class SecureChannel {
public:
    virtual ~SecureChannel() = default;

    // The protected command APDU for a plain command of class, instruction, P1,
    // P2, optional command data and optional expected length (0 or above 255
    // stands for 256), ready to send.
    virtual Bytes protect(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                          const std::optional<Bytes>& data, std::optional<int> le) = 0;

    // The plain response data, without status word, of the chip's whole
    // protected response.
    virtual Bytes unprotect(const Bytes& response) = 0;
};

} // namespace velmora
