#pragma once

#include "VelmoraVault/Support/RandomIndex.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The passphrase of a recovery kit: seven words drawn uniformly and
// independently from a fixed list of 7776, and the one text form of a list of
// words that the kit's key derivation receives. Every function may be called
// from any thread and never fails (a failing system random source aside).
namespace velmora::RecoveryWords {

// The lower-case hexadecimal SHA-256 of the list's words in order, each
// followed by one line feed. The build refuses a list with another digest.
inline constexpr std::string_view listDigest = "6d557f0693958fb5e650b68b5bee585eb82cf4da32965505c789e924743bc522";

// Words in a passphrase.
inline constexpr std::size_t count = 7;

// The 7776 words, "abacus" to "zoom", in the published order; built once, on
// first use.
const std::vector<std::string>& list();

// Seven words drawn with the system's secure random source.
std::vector<std::string> generate();
// Seven words drawn with the caller's source: a fixed sequence gives a fixed
// passphrase.
std::vector<std::string> generate(const RandomSource& source);

// Every word lower-cased (full Unicode), joined by single spaces; the words
// are not otherwise changed or checked against the list.
std::string phrase(const std::vector<std::string>& words);

// Typed text in canonical form: lower-cased, split at every Unicode white
// space character (line breaks included), empty parts dropped, joined by
// single spaces.
std::string normalize(std::string_view text);

} // namespace velmora::RecoveryWords
