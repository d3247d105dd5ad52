#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

// A source of uniformly distributed 64-bit values.
using RandomSource = std::function<std::uint64_t()>;

// 64 bits from the system's cryptographically secure random source. Throws
// Error when the source fails.
std::uint64_t secureRandom64();

// A value drawn uniformly from 0 to below - 1 (below at least 1), without
// bias: the top half of the 128-bit product of a random value and `below`,
// drawing again while the low half falls among the (2^64 - below) mod below
// values that would favour some results. Every draw that needs randomness,
// the recovery words and the join words alike, goes through this one.
std::uint64_t randomIndex(std::uint64_t below, const RandomSource& source = secureRandom64);

} // namespace velmora
