#pragma once

#include "VelmoraVault/Documents/OCRLine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finds the document codes printed on a photographed page: after the word
// DOCUMENT, inside a short link, or bare under the signer's mark. Misread
// hexadecimal characters are corrected into a bounded number of guesses, and
// candidates are ranked by where they stand relative to the mark. Every
// function is pure; any thread may call them.
namespace velmora::DocumentCodeReader {

// Lines in page order (boxes normalised, origin top left) and the mark's box
// on the same photograph, when the scanner found one. At most 8 codes, best
// first, without repeats; none when the page shows no code.
std::vector<std::string> codes(const std::vector<OCRLine>& lines, const std::optional<OCRLine::Box>& markBox);

// The codes after the document word in one text.
std::vector<std::string> wordCodes(std::string_view text);

// The codes after the link prefix at the start of one text (look-alikes
// folded, spaces and tabs around it ignored).
std::vector<std::string> linkCodes(std::string_view text);

// The rest of the text after the word "document" as recognisers misread it
// (0, O, Q for o; 3 for e; any case), found as a whole word or, failing
// that, as a first word at most two edits away.
std::optional<std::string> tailAfterDocumentWord(std::string_view text);

// The codes read from the code groups at the start of a text.
std::vector<std::string> codesInTail(std::string_view text);

// What a read character may stand for, in the order tried; none for a
// character that cannot be part of a code.
std::vector<char> hexAlternatives(char32_t c);

// One read character's alternatives.
using Position = std::vector<char>;

// Every code spelled by sixteen positions, alternatives in order, never more
// than 8 at any step; none for any other count.
std::vector<std::string> expansions(const std::vector<Position>& positions);

// The 4-position readings of a group of 4, 5 or 6 positions.
std::vector<std::vector<Position>> repairGroup(const std::vector<Position>& group);

// The group without position 1, 2, ... in turn.
std::vector<std::vector<Position>> removingEachOne(const std::vector<Position>& group);

} // namespace velmora::DocumentCodeReader
