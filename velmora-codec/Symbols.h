#pragma once

#include "velmora-codec/CodecError.h"
#include "velmora-codec/MarkPayload.h"
#include "velmora-codec/ReedSolomon.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::engine {

inline constexpr std::size_t SYMBOL_BITS = 3;
inline constexpr std::uint8_t SYMBOL_MAX = 7;
inline constexpr std::size_t SYMBOL_COUNT = RS_N * 8 / SYMBOL_BITS;   // 48
static_assert(SYMBOL_COUNT * SYMBOL_BITS == RS_N * 8);

using Symbols = std::array<std::uint8_t, SYMBOL_COUNT>;

// A received symbol: present (0..7) or absent (left unread).
using ReceivedSymbol = std::optional<std::uint8_t>;

// The fixed description of the scan card that travels with its symbols.
struct CardLayout {
    std::uint16_t payload_cycles = 0;
    std::uint8_t sync_cycles = 0;
    std::uint8_t check_marks = 0;
    std::uint8_t corner_marks = 0;

    friend bool operator==(const CardLayout&, const CardLayout&) = default;
};

inline constexpr CardLayout CARD_LAYOUT{
    .payload_cycles = SYMBOL_COUNT, .sync_cycles = 3, .check_marks = 8, .corner_marks = 4};

// The codeword read with erased bytes zeroed, and the erased positions.
struct UnpackedCodeword {
    Codeword codeword{};
    std::vector<std::size_t> erasures;   // ascending
};

struct EncodedPayload {
    Symbols symbols{};
    CardLayout layout = CARD_LAYOUT;
};

// The 144-bit string of the codeword cut into 3-bit symbols, MSB first.
Symbols bytes_to_symbols(const Codeword& codeword);

// Back to bytes; every byte an absent symbol touches is zeroed and erased.
CodecResult<UnpackedCodeword> symbols_to_bytes(const std::vector<ReceivedSymbol>& symbols);

// The card's symbols: bytes 0-8 from the fields, a fresh CRC, the RS parity.
EncodedPayload encode_payload(const MarkPayload& payload);

// Unpack, correct and parse.
CodecResult<MarkPayload> decode_payload(const std::vector<ReceivedSymbol>& symbols);

} // namespace velmora::engine
