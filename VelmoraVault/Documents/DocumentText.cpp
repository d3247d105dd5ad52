/*
 * Turns raw page texts into one canonical text and answers questions about it. `normalizeLine`
 * sets the form of a line, `pageLines` applies it to each line of a page, and `canonicalText`
 * joins the results. `isCanonical` runs that same path again over a finished text, so a change to
 * any of these steps also changes which existing texts pass. The only shared state is the pair of
 * compiled stamp patterns, built once on first use.
 */
#include "VelmoraVault/Documents/DocumentText.h"

#include "VelmoraVault/Support/Unicode.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace velmora::DocumentText {

namespace {

// The 25 scalars with the White_Space property.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> split(std::string_view text, std::string_view separator)
{
    // Gives at least one piece, and keeps empty ones: "a\n\f\n" split at the page separator gives
    // "a" and "", a page with text and an empty page. The separator must not be empty, or `start`
    // would never move on.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

struct StampPatterns {
    std::unique_ptr<icu::RegexPattern> signedStamp;
    std::unique_ptr<icu::RegexPattern> codeStamp;
};

std::unique_ptr<icu::RegexPattern> compiled(std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const std::u16string units = utf16(pattern);
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())), 0, where, status));
    if (U_FAILURE(status))
        std::abort(); // a fixed pattern that does not compile is a build fault
    return p;
}

const StampPatterns& stampPatterns()
{
    static std::once_flag once;
    static StampPatterns patterns;
    // `call_once` lets several threads arrive here first. Afterwards the patterns are only read,
    // and each search makes a matcher of its own.
    std::call_once(once, [] {
        patterns.signedStamp = compiled(signedStampPattern);
        patterns.codeStamp = compiled(codeStampPattern);
    });
    return patterns;
}

// True on the first match; a search the engine cannot finish counts as a
// match, so such a text is never signed or accepted as unsigned.
bool found(const icu::RegexPattern& pattern, const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `text` without copying it, so the text must outlive the search.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return true;
    const bool hit = matcher->find(status);
    return U_FAILURE(status) || hit;
}

} // namespace

std::string normalizeLine(std::string_view line)
{
    const std::string composed = nfc(line);
    std::string out;
    out.reserve(composed.size());
    bool pendingSpace = false;
    for (char32_t c : scalars(composed)) {
        if (isWhiteSpace(c)) {
            // A space is only noted here and written before the next visible scalar. Leading white
            // space is therefore never noted and trailing never written: "  a \t b " becomes "a
            // b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        appendUTF8(out, c);
        pendingSpace = false;
    }
    return out;
}

std::vector<std::string> pageLines(std::string_view page)
{
    std::vector<std::string> result;
    std::string current;
    auto finish = [&] {
        std::string normalised = normalizeLine(current);
        if (!normalised.empty())
            result.push_back(std::move(normalised));
        current.clear();
    };
    bool afterCR = false;
    for (char32_t c : scalars(page)) {
        if (c == U'\n' && afterCR) {
            afterCR = false;
            continue;
        }
        afterCR = c == U'\r';
        if (c == U'\n' || c == U'\r' || c == 0x2028)
            finish();
        else
            appendUTF8(current, c);
    }
    // The last line may have no line break after it, so it is closed here.
    finish();
    return result;
}

std::string canonicalText(const std::vector<std::string>& pages)
{
    std::string text;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Written before every page but the first, even around empty ones: "a", "" and "b" give
        // "a\n\f\n\n\f\nb", which `pageCount` counts as 3. A form feed is white space and cannot
        // survive in a normalised line, so no page can contain the separator.
        if (i > 0)
            text += pageSeparator;
        const std::vector<std::string> lines = pageLines(pages[i]);
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (j > 0)
                text += '\n';
            text += lines[j];
        }
    }
    return text;
}

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> out;
    for (std::string& piece : split(text, "\n"))
        if (!piece.empty() && piece != "\f")
            out.push_back(std::move(piece));
    return out;
}

std::int64_t pageCount(std::string_view text)
{
    std::int64_t count = 1;
    // Moves past the whole separator, as `split` does, so both find the same pages: "\n\f\n\f\n"
    // counts 2, not 3, as the middle line feed is used once.
    for (std::size_t at = text.find(pageSeparator); at != std::string_view::npos;
         at = text.find(pageSeparator, at + pageSeparator.size()))
        ++count;
    return count;
}

bool isCanonical(std::string_view text)
{
    // Scalar for scalar: ill-formed bytes read as U+FFFD on both sides.
    return scalars(canonicalText(split(text, pageSeparator))) == scalars(text);
}

std::string clip(std::string_view text)
{
    std::string out;
    std::size_t count = 0;
    for (char32_t c : scalars(text)) {
        // The count is compared before it rises, so exactly 120 scalars are kept and the 121st
        // ends the loop.
        if (count++ == scalarLimit)
            break;
        appendUTF8(out, c);
    }
    return out;
}

std::string title(const std::optional<std::string>& proposed, std::string_view text)
{
    std::string chosen;
    if (proposed) {
        std::string joined;
        for (const std::string& line : pageLines(*proposed)) {
            if (!joined.empty())
                joined += ' ';
            joined += line;
        }
        chosen = normalizeLine(joined);
    }
    // Also reached when the proposed title was only white space. With no line in the text either,
    // the title stays empty.
    if (chosen.empty()) {
        const std::vector<std::string> all = lines(text);
        if (!all.empty())
            chosen = all.front();
    }
    // Clipping a normalised title can cut just after a space; the trailing
    // space would make the signer's own record fail the title check.
    return std::string(trimmedWhiteSpace(clip(chosen), true));
}

bool hasSignatureBlock(std::string_view text)
{
    const StampPatterns& patterns = stampPatterns();
    // `units` has to stay alive and unchanged while `view` is in use, since the view points into
    // it.
    const std::u16string units = utf16(text);
    // A read-only alias: the text is searched where it lies.
    const icu::UnicodeString view(false, units.data(), static_cast<int32_t>(units.size()));
    return found(*patterns.signedStamp, view) || found(*patterns.codeStamp, view);
}

} // namespace velmora::DocumentText
