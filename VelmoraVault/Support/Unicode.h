#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Text is UTF-8 throughout. Every helper here reads ill-formed UTF-8 as if each
// offending byte were U+FFFD, as the platform's string objects do, so none of
// them fails.

// The Unicode scalars of the text.
std::vector<char32_t> scalars(std::string_view text);
std::size_t scalarCount(std::string_view text);

// The text with every ill-formed byte replaced by U+FFFD (well-formed text is
// returned unchanged).
std::string wellFormedUTF8(std::string_view text);

// Appends the UTF-8 of one scalar (a surrogate or a value above U+10FFFF is
// written as U+FFFD).
void appendUTF8(std::string& out, char32_t scalar);

// UTF-16 code units, a scalar above U+FFFF giving its surrogate pair.
std::u16string utf16(std::string_view text);
std::string utf8(std::u16string_view text);
std::size_t utf16Length(std::string_view text);

// True when a sorts strictly before b in UTF-16 code-unit order: case-sensitive,
// locale-free, a shorter prefix first; a scalar above U+FFFF sorts before
// U+E000..U+FFFF because its surrogates are compared as code units.
bool utf16Less(std::string_view a, std::string_view b);

// Full default lower-case mapping (locale-independent), with the Greek final
// sigma rule as the only context-sensitive mapping.
std::string lowercased(std::string_view text);

// Full default upper-case mapping (locale-independent): ß becomes SS.
std::string uppercased(std::string_view text);

// A..Z mapped to a..z and nothing else: for protocol words (schemes, hosts,
// header names, identifiers) whose case folding must not depend on Unicode.
std::string asciiLowercased(std::string_view text);

// A..Z and a..z and nothing else: a letter of the basic Latin alphabet,
// whatever else Unicode counts as a letter.
constexpr bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// 0..9 and nothing else: an Arabic figure as ASCII writes it, whatever other
// writings' digits Unicode also counts as digits.
constexpr bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The text without the White_Space code points at either end (space
// separators, tab and, when `lineBreaksToo`, the line and paragraph breaks).
// Ill-formed UTF-8 is never white space, so trimming stops at it.
std::string_view trimmedWhiteSpace(std::string_view text, bool lineBreaksToo = true);

// Normalisation form C.
std::string nfc(std::string_view text);

// Normalisation form KC: compatibility characters (ligatures, full-width
// forms, superscripts) become their plain equivalents.
std::string nfkc(std::string_view text);

// Normalisation form KD: compatibility characters become their plain
// equivalents and every composed letter its letter and marks.
std::string nfkd(std::string_view text);

// The text with diacritics and width differences folded away: its
// compatibility decomposition (NFKD) without the non-spacing marks, so "é"
// gives "e" and a full-width "Ａ" gives "A". Case is left alone.
std::string foldedDiacriticsAndWidth(std::string_view text);

// Canonical equivalence: a precomposed and a decomposed accent are equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

// A hash consistent with canonicallyEqual.
std::size_t canonicalHash(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

// The text cut into user-perceived characters, each a view into `text`;
// joined back they give `text` byte for byte (an ill-formed byte stays in
// the cluster it falls into).
std::vector<std::string_view> graphemes(std::string_view text);

// The first `count` user-perceived characters of the text (all of it when it
// has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t count);

// The columns the text takes in a monospaced face: two for a user-perceived
// character whose first scalar is East Asian wide or full-width (Han, kana,
// Hangul, most emoji), one for any other.
std::size_t monospaceColumns(std::string_view text);

} // namespace velmora

namespace velmora {

// The text with only its first user-perceived character upper-cased (full,
// locale-independent mapping) and the rest kept: "your Mac" gives "Your Mac".
std::string upperCasedFirst(std::string_view text);

// The pieces of a text between spaces (U+0020), empty ones left out: the
// words of a recognised line, as a recogniser gives its words' confidences.
std::vector<std::string_view> spaceSeparated(std::string_view text);

} // namespace velmora
