#pragma once

#include "velmora-codec/CodecError.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::engine {

// Bytes of a payload's wire form, and of the part of it the CRC covers.
inline constexpr std::size_t PAYLOAD_BYTES = 11;
inline constexpr std::size_t PAYLOAD_CRC_COVERED_BYTES = 9;
// The mark number sits big-endian at bytes 1..8.
inline constexpr std::size_t PAYLOAD_MARK_ID_OFFSET = 1;
inline constexpr std::size_t PAYLOAD_MARK_ID_BYTES = 8;
inline constexpr std::uint8_t PAYLOAD_VERSION = 1;
inline constexpr std::uint8_t PAYLOAD_TYPE = 1;

using PayloadBytes = std::array<std::uint8_t, PAYLOAD_BYTES>;

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, MSB first, no
// reflection, no final XOR.
std::uint16_t crc16_ccitt_false(const std::uint8_t* data, std::size_t len);

// The 11-byte record a scan card carries.
struct MarkPayload {
    std::uint64_t mark_id = 0;
    std::uint16_t crc = 0;
    std::uint8_t version = PAYLOAD_VERSION;     // low 4 bits used
    std::uint8_t payload_type = PAYLOAD_TYPE;   // low 4 bits used

    // Version 1, type 1, CRC computed.
    static MarkPayload make(std::uint64_t mark_id);

    // Checks the CRC first, then the version nibble, then the type nibble.
    static CodecResult<MarkPayload> parse(const PayloadBytes& bytes);

    // The CRC of the nine bytes the current fields serialise to.
    std::uint16_t compute_crc() const;
    bool crc_ok() const { return crc == compute_crc(); }
    void refresh_crc() { crc = compute_crc(); }

    // Wire form with the stored crc, not recomputed.
    PayloadBytes to_bytes() const;

    // Wire form with a freshly computed CRC, whatever `crc` holds; this is
    // what goes onto a card.
    PayloadBytes to_card_bytes() const;

    friend bool operator==(const MarkPayload&, const MarkPayload&) = default;
};

} // namespace velmora::engine
