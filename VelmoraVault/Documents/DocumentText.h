#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The canonical text of a document: what a person signs instead of the PDF's
// pixels. Every line is normalised the same way, empty lines are dropped, the
// lines of a page are joined by line feeds and pages by a fixed separator.
// The same rules rebuild a received text for verification and normalise lines
// read from paper, so they must never drift apart. Lengths count Unicode
// scalars. Every function is pure and may run on any thread.
namespace velmora::DocumentText {

// LF, FF, LF between two pages.
inline constexpr std::string_view pageSeparator = "\n\f\n";

// The longest title and stored first or last line, in Unicode scalars.
inline constexpr std::size_t scalarLimit = 120;

// A dated signature line, and a printed document code after the word
// DOCUMENT. Both are searched for over the whole canonical text, so a code
// split over lines or pages is found too.
inline constexpr std::string_view signedStampPattern = "(?:^|[^A-Za-z0-9_])Signed [0-9]{4}-[0-9]{2}-[0-9]{2}";
inline constexpr std::string_view codeStampPattern =
    "(?:^|[^A-Za-z0-9_])[Dd][Oo][Cc][Uu][Mm][Ee][Nn][Tt][ \\t\\n\\f\\r]+(?:[0-9A-Fa-f]{4}[ \\t\\n\\f\\r]*){3}"
    "[0-9A-Fa-f]{4}(?![0-9A-Za-z_])";

// NFC, then leading and trailing white space dropped and every inner run of
// white space (the Unicode White_Space property) made one space.
std::string normalizeLine(std::string_view line);

// The normalised, non-empty lines of one page's raw text. Lines end at LF, CR
// (a CR LF pair ends one line) and U+2028; every other break is white space.
std::vector<std::string> pageLines(std::string_view page);

// Each page's lines joined by LF, the pages joined by pageSeparator (also
// around empty pages); no pages give the empty text.
std::string canonicalText(const std::vector<std::string>& pages);

// The lines of a canonical text across all pages, without separators or
// empty lines.
std::vector<std::string> lines(std::string_view text);

// The number of pieces between page separators; a text without one counts 1.
std::int64_t pageCount(std::string_view text);

// True when the text is the canonical text of its own pages.
bool isCanonical(std::string_view text);

// The first scalarLimit scalars (all of it when shorter), even inside a
// grapheme cluster.
std::string clip(std::string_view text);

// The proposed title's lines joined by spaces and normalised; the text's first
// line when none is proposed or it comes out empty; clipped to scalarLimit.
// White space left at the end by the clip is dropped, so the title stays in
// the normalised form a verifier demands.
std::string title(const std::optional<std::string>& proposed, std::string_view text);

// True when the text already carries a dated "Signed" line or a printed
// document code.
bool hasSignatureBlock(std::string_view text);

} // namespace velmora::DocumentText
