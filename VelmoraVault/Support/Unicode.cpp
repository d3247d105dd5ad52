/*
 * Converts, compares, normalises, counts and cuts UTF-8 text. Most of it rests on one forgiving
 * decoder, nextScalar, which turns each ill-formed byte into U+FFFD, so bad input never stops a
 * function. Work that needs ICU's tables usually goes from UTF-8 to UTF-16, through ICU and back,
 * and so returns well-formed text. The functions that return string_view copy nothing: their
 * results point into the caller's text and are valid only as long as it is.
 */
#include "VelmoraVault/Support/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <functional>
#include <memory>

namespace velmora {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one scalar at position i and advances i; an ill-formed byte gives
// U+FFFD and advances by one byte.
char32_t nextScalar(std::string_view text, std::size_t& i)
{
    // Bytes are read as unsigned because a plain char may be signed, which would make the range
    // tests below fail from 0x80 up. The caller must ensure that i is inside the text.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms, and those
    // above 0xF4 because they would pass U+10FFFF. E2 82 AC shows the decoding: 0x02, then 0x82,
    // then 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of the text advances one byte only, so E2 82 at the end gives
    // two U+FFFD, one for each byte.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        value = (value << 6) | (c & 0x3F);
    }
    // Catches what the lead byte alone cannot show: overlong forms such as E0 80 80, encoded
    // surrogates such as ED A0 80, and F4 90 80 80, which would be 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return value;
}

// Goes through utf16 so that ill-formed bytes are replaced by the same rule as elsewhere in these
// helpers. ICU copies the units, so the local string may go.
icu::UnicodeString toICU(std::string_view text)
{
    const std::u16string units = utf16(text);
    return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

std::string fromICU(const icu::UnicodeString& text)
{
    return utf8(std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())));
}

} // namespace

std::vector<char32_t> scalars(std::string_view text)
{
    std::vector<char32_t> out;
    // A scalar takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(nextScalar(text, i));
    return out;
}

// Agrees with the size of scalars() without building the list; an ill-formed byte counts as one.
std::size_t scalarCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) nextScalar(text, i);
    return count;
}

void appendUTF8(std::string& out, char32_t c)
{
    // Surrogates and values past U+10FFFF have no UTF-8 form, so the output stays well-formed
    // whatever is passed in.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 3 go into the lead and the low six bits 0x29 into the
        // second byte.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Well-formed text comes back byte for byte. Other text can grow, as one bad byte becomes the
// three bytes of U+FFFD.
std::string wellFormedUTF8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendUTF8(out, nextScalar(text, i));
    return out;
}

std::u16string utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextScalar(text, i);
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The length is tested before the next unit is read, so a high surrogate at the very end
        // counts as a lone one.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            // The low half was used up together with the high one.
            ++i;
        } else {
            appendUTF8(out, u); // a lone surrogate becomes U+FFFD
        }
    }
    return out;
}

std::size_t utf16Length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) count += nextScalar(text, i) >= 0x10000 ? 2 : 1;
    return count;
}

// Gives UTF-16 order, which differs from byte order above U+FFFF: U+1F600 starts with D83D and so
// sorts before U+FFFD, though its UTF-8 bytes are greater. Equal texts give false and a prefix
// sorts before the longer text, so it can serve as a sort order.
bool utf16Less(std::string_view a, std::string_view b)
{
    // Compared unit by unit without building the UTF-16 copies.
    std::size_t i = 0, j = 0;
    // Holds the low half of a pair until the next round. Zero can mean "none" because a low
    // surrogate is at least 0xDC00.
    char16_t pendingA = 0, pendingB = 0;
    const auto next = [](std::string_view text, std::size_t& k, char16_t& pending) -> char16_t {
        if (pending) {
            const char16_t u = pending;
            pending = 0;
            return u;
        }
        const char32_t c = nextScalar(text, k);
        if (c >= 0x10000) {
            pending = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        }
        return static_cast<char16_t>(c);
    };
    while (true) {
        // The index may have passed the end while a low half still waits, so both are checked.
        const bool aDone = i >= a.size() && !pendingA;
        const bool bDone = j >= b.size() && !pendingB;
        if (aDone || bDone) return aDone && !bDone;
        const char16_t ua = next(a, i, pendingA);
        const char16_t ub = next(b, j, pendingB);
        if (ua != ub) return ua < ub;
    }
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString s = toICU(text);
    s.toLower(icu::Locale::getRoot());
    return fromICU(s);
}

// The result can be longer than the text: the German sharp s becomes SS.
std::string uppercased(std::string_view text)
{
    icu::UnicodeString s = toICU(text);
    s.toUpper(icu::Locale::getRoot());
    return fromICU(s);
}

namespace {

// The text in one normalisation form; the text itself (well-formed) when ICU
// cannot give the form.
std::string normalizedBy(const icu::Normalizer2* (*instance)(UErrorCode&), std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared object owned by ICU and must not be deleted.
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status) || !normalizer) return wellFormedUTF8(text);
    const icu::UnicodeString result = normalizer->normalize(toICU(text), status);
    if (U_FAILURE(status)) return wellFormedUTF8(text);
    return fromICU(result);
}

} // namespace

// Composes, so that e followed by U+0301 becomes the single U+00E9.
std::string nfc(std::string_view text) { return normalizedBy(&icu::Normalizer2::getNFCInstance, text); }

// Also replaces compatibility forms, so the ligature U+FB01 becomes the two letters fi.
std::string nfkc(std::string_view text) { return normalizedBy(&icu::Normalizer2::getNFKCInstance, text); }

std::string nfkd(std::string_view text) { return normalizedBy(&icu::Normalizer2::getNFKDInstance, text); }

// NFKD splits accents from their letters and turns full-width forms into ordinary ones; dropping
// the non-spacing marks then leaves the bare letters. Case is kept, a letter without a
// decomposition, such as U+00F8, stays as it is, and nothing is composed again afterwards.
std::string foldedDiacriticsAndWidth(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || !normalizer) return wellFormedUTF8(text);
    const icu::UnicodeString decomposed = normalizer->normalize(toICU(text), status);
    if (U_FAILURE(status)) return wellFormedUTF8(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        // Steps by one or two units, so a pair is not read a second time from its low half.
        i += U16_LENGTH(c);
    }
    return fromICU(kept);
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    // Equal bytes have equal normal forms, so the common case skips ICU.
    if (a == b) return true;
    return nfc(a) == nfc(b);
}

// Hashes the same form that canonicallyEqual compares; the two must change together, or equal
// texts could land in different buckets.
std::size_t canonicalHash(std::string_view text) { return std::hash<std::string>{}(nfc(text)); }

// Counts user-perceived characters: e followed by U+0301 is one. When ICU gives no iterator the
// count falls back to scalars.
std::size_t graphemeCount(std::string_view text)
{
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return scalarCount(text);
    // Must outlive the loop, since the iterator refers to this string and does not copy it.
    const icu::UnicodeString s = toICU(text);
    it->setText(s);
    std::size_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

namespace {

// Walks the grapheme boundaries of UTF-8 text in byte offsets, calling
// `boundary` with each end offset until it returns false. ICU's UTF-8 text
// reads an ill-formed byte as U+FFFD, as the helpers above do.
template <typename Visit>
void forEachGraphemeEnd(std::string_view text, Visit boundary)
{
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The UText reads the caller's bytes in place, which makes the boundaries byte offsets rather
    // than UTF-16 ones. It has to be closed by utext_close, hence the custom deleter.
    std::unique_ptr<UText, decltype(&utext_close)> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    if (U_FAILURE(status) || !it || !ut) {
        // Without ICU's rules each scalar counts as one character.
        std::size_t i = 0;
        while (i < text.size()) {
            nextScalar(text, i);
            if (!boundary(i)) return;
        }
        return;
    }
    it->setText(ut.get(), status);
    if (U_FAILURE(status)) return;
    it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        if (!boundary(static_cast<std::size_t>(end))) return;
    }
}

} // namespace

// Each piece starts where the one before it ended, and the visitor returns true throughout so that
// the walk reaches the end.
std::vector<std::string_view> graphemes(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    forEachGraphemeEnd(text, [&](std::size_t end) {
        out.push_back(text.substr(start, end - start));
        start = end;
        return true;
    });
    return out;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count)
{
    // Handled apart because the visitor stops only after taking a character, so a count of 0 would
    // give one.
    if (count == 0) return text.substr(0, 0);
    std::size_t taken = 0;
    // Stays at the full length when the text has fewer characters than asked for.
    std::size_t cut = text.size();
    forEachGraphemeEnd(text, [&](std::size_t end) {
        if (++taken < count) return true;
        cut = end;
        return false;
    });
    return text.substr(0, cut);
}

// The first scalar of each character decides its width, so combining marks add nothing: two
// Chinese ideographs take 4 columns, and e with U+0301 takes 1. Ambiguous widths count as 1.
std::size_t monospaceColumns(std::string_view text)
{
    std::size_t columns = 0;
    for (std::string_view character : graphemes(text)) {
        std::size_t i = 0;
        const auto first = static_cast<UChar32>(nextScalar(character, i));
        const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH));
        columns += width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
    }
    return columns;
}

// Bytes from 0x80 up are left alone, so multi-byte characters and the length are unchanged.
std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view trimmedWhiteSpace(std::string_view text, bool lineBreaksToo)
{
    const auto isSpace = [lineBreaksToo](UChar32 c) {
        // ICU's macros give a negative value for ill-formed bytes; these count as text and end the
        // trimming.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            return false;
        }
        // With lineBreaksToo false, a line break stops the trimming like a letter: a blank, a line
        // feed and a blank before a word lose only the first blank.
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        return lineBreaksToo || !lineBreak;
    };
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!isSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        // Bounded by begin, so text made of white space alone ends up empty and the two ends
        // cannot cross.
        U8_PREV(s, begin, previous, c);
        if (!isSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace velmora

namespace velmora {

// Raises the whole first grapheme, so a letter followed by a combining accent stays together, and
// leaves the rest as it is. This is upper case, not title case: a leading sharp s gives SS.
std::string upperCasedFirst(std::string_view text)
{
    if (text.empty()) return {};
    icu::UnicodeString s = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = 1;
    if (U_SUCCESS(status) && it) {
        it->setText(s);
        it->first();
        end = it->next();
    }
    icu::UnicodeString first(s, 0, end);
    first.toUpper(icu::Locale::getRoot());
    return fromICU(first) + fromICU(icu::UnicodeString(s, end));
}

std::vector<std::string_view> spaceSeparated(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < text.size();) {
        // Without a further blank find gives npos, and the minimum turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        // Skips the empty pieces that leading, trailing or repeated blanks would give: "a  b"
        // yields a and b. Tabs and line breaks do not separate.
        if (end > at) pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

} // namespace velmora
