#pragma once

#include <optional>
#include <string>
#include <string_view>

// The document code: the short identifier printed under a signature and typed
// by people, sixteen lower-case hexadecimal digits taken from the head of the
// PDF's SHA-256.
namespace velmora {

inline constexpr std::size_t kDocumentCodeLength = 16;

// The claim key that asks about one signed document: this prefix and the code.
inline constexpr std::string_view kDocumentClaimPrefix = "document:";

// The outside document-link site, and the start of a link to one document
// on it as a page prints it: host, "/v/", then the code. Lower case, no
// scheme; compared over the prefix's own length.
inline constexpr std::string_view kDocumentLinkHost = "velmora.id";
inline constexpr std::string_view kDocumentLinkPrefix = "velmora.id/v/";

// The first sixteen characters of the lower-cased digest text (all of it when
// it is shorter); the same rule for any hexadecimal digest.
std::string documentCodeFromDigest(std::string_view digest);

// The text cut into groups of four characters from the start, the last group
// holding the rest, joined by single spaces: "9aec 2ec9 588b bb27". Any text
// is grouped, valid code or not; characters are Unicode scalars.
std::string groupedDocumentCode(std::string_view code);

// The code inside a claim key: "document:" (exact case) followed by exactly
// sixteen of 0-9 and a-f. Upper-case digits, other characters or another
// length give no code.
std::optional<std::string> documentCodeFromClaimKey(std::string_view key);

} // namespace velmora
