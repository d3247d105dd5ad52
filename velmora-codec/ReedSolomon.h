#pragma once

#include "velmora-codec/CodecError.h"
#include "velmora-codec/MarkPayload.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::engine {

// The shortened RS(18, 11) code over GF(2^8), first consecutive root alpha^0.
inline constexpr std::size_t RS_N = 18;
inline constexpr std::size_t RS_K = PAYLOAD_BYTES;
inline constexpr std::size_t RS_PARITY = RS_N - RS_K;   // 7: the budget 2e + f <= 7
static_assert(RS_K == 11 && RS_PARITY == 7);

using Codeword = std::array<std::uint8_t, RS_N>;
using Syndromes = std::array<std::uint8_t, RS_PARITY>;

// Generator (x + a^0)(x + a^1)...(x + a^6), highest degree first; monic.
const std::array<std::uint8_t, RS_PARITY + 1>& rs_generator();

// The message followed by 7 parity bytes.
Codeword rs_encode(const PayloadBytes& message);

// S_i = c(alpha^i), i = 0..6; all zero exactly for a valid codeword.
Syndromes syndromes(const Codeword& codeword);

// Corrects `codeword` in place and returns the number of corrected errata
// (erasures plus errors), given the erased byte positions in the order the
// caller lists them. On failure the codeword is left in an unspecified state.
CodecResult<std::size_t> rs_decode(Codeword& codeword, const std::vector<std::size_t>& erasures);

} // namespace velmora::engine
