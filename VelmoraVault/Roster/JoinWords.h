#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/RandomIndex.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The six words both devices show while one joins a mark. They come from a
// digest over the claim, the offer and the joining device's revealed nonce,
// so neither side can steer them and they agree only when both hold the same
// claim and nonce. Pure; every function may be called from any thread.
namespace velmora::JoinWords {

// 256 distinct lower-case words in ascending order; byte value b is word b.
extern const std::array<std::string_view, 256> list;

// Lower-case hex SHA-256 of the table text: every word followed by one LF,
// the last one included.
inline constexpr std::string_view sha256 = "cd5d4477df8ab87ad6d4f416117075b9daf5d5cb67f50261a335328aa2b893c6";

using Row = std::vector<std::string>;

// A source of uniformly distributed 64-bit values.
using Generator = RandomSource;

// One word per byte, in byte order.
Row wordsFromBytes(const Bytes& bytes);

// The six words of a join. Only the offer id is lower-cased; the locator, the
// two keys and the nonce (unpadded base64url) enter exactly as given, so both
// sides must pass the texts of the same signed offer and claim.
Row words(std::string_view locator, std::string_view offerID, std::string_view offerSigningKey,
          std::string_view claimerKey, std::string_view nonce);

// The row and two decoy rows in random order, drawn from the system's secure
// random source. Each decoy differs from the true row, and from the other
// decoy, at every position.
std::vector<Row> choices(const Row& row);
// The same with the caller's generator for every draw (randomIndex) and the
// shuffle.
std::vector<Row> rows(const Row& row, const Generator& generator);



} // namespace velmora::JoinWords
