/*
 * Turns numbers and typed text into the exact characters written into markup, and assembles single
 * elements from them. The number writers build on one another: a value is rounded as text, read
 * back as a double, then written in its shortest form. They all end in one conversion helper that
 * ignores the locale. The element writer does no escaping, so text has to be escaped before it is
 * handed over.
 */
#include "VelmoraHome/Artefacts/Markup.h"

#include "VelmoraVault/Support/Unicode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace velmora {

namespace {

// std::to_chars never consults the locale; the buffer is retried larger for
// the rare text that needs it (a huge number with many places).
template <typename... Format>
std::string charsOf(double value, Format... format)
{
    // 128 characters cover ordinary values. 1e300 with four places needs 306 (301 digits, the
    // point and four more), so it goes to the larger buffer.
    std::array<char, 128> small{};
    auto [end, error] = std::to_chars(small.data(), small.data() + small.size(), value, format...);
    if (error == std::errc()) {
        return std::string(small.data(), end);
    }
    std::string big(2048, '\0');
    auto [bigEnd, bigError] = std::to_chars(big.data(), big.data() + big.size(), value, format...);
    if (bigError != std::errc()) {
        return "0";
    }
    big.resize(static_cast<std::size_t>(bigEnd - big.data()));
    return big;
}

// Counts from the first nonzero digit and skips sign and point: "0.0123" gives 3 and "10.0000000"
// gives 9. Exponent digits would be counted too, so this suits fixed-point text only.
std::size_t significantDigits(std::string_view text)
{
    std::size_t count = 0;
    bool leading = true;
    for (char c : text) {
        if (c < '0' || c > '9') {
            continue;
        }
        if (leading && c == '0') {
            continue;
        }
        leading = false;
        ++count;
    }
    return count;
}

} // namespace

std::string fixedText(double value, int places)
{
    return charsOf(value, std::chars_format::fixed, places < 0 ? 0 : places);
}

std::string compactNumber(double value)
{
    if (value == 0) {
        return "0";
    }
    const double magnitude = std::fabs(value);
    // The bound keeps the cast inside the 64-bit range, and the finite test keeps infinity and
    // not-a-number away from it.
    if (std::isfinite(value) && value == std::trunc(value) && magnitude < 1e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    if (magnitude < 0.0001) {
        return charsOf(value, std::chars_format::scientific);
    }
    return charsOf(value, std::chars_format::fixed);
}

double numberOfText(std::string_view text, double fallback)
{
    double value = 0;
    // The whole text must be used up: "12px" stops at the p and gives the fallback, as do empty
    // text and numbers out of range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return fallback;
    }
    return value;
}

std::string fourPlaces(double value)
{
    // Reading the rounded text back drops its trailing zeros and any leftover minus: -0.00001
    // becomes "-0.0000", then negative zero, then "0".
    return compactNumber(numberOfText(fixedText(value, 4), value));
}

std::string eightDigits(double value)
{
    if (value == 0 || !std::isfinite(value)) {
        return "0.0000000";
    }
    // The exponent of the leading digit decides the places: 0.25 has e = -1 and gets 8, while
    // 1234.5 has e = 3 and gets 4, "1234.5000". From 100000000 upwards no places remain and all
    // whole digits stay.
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    std::string text = fixedText(value, std::max(0, 7 - e));
    // Rounding can carry into a new leading digit (9.99999999 becomes
    // 10.0000000); one place fewer brings it back to eight digits.
    if (significantDigits(text) >= 9) {
        text = fixedText(value, std::max(0, 6 - e));
    }
    return text;
}

std::string xmlEscaped(std::string_view text, bool escapeApostrophes)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : scalars(text)) {
        switch (c) {
        case U'&': out += "&amp;"; break;
        case U'<': out += "&lt;"; break;
        case U'>': out += "&gt;"; break;
        case U'"': out += "&quot;"; break;
        case U'\'':
            // Inside the double quotes that Element::attr writes, a plain apostrophe ends nothing,
            // so escaping it is optional.
            out += escapeApostrophes ? "&#39;" : "'";
            break;
        default: {
            const bool allowed = (c >= 0x20 || c == U'\t' || c == U'\n' || c == U'\r') && c != 0xFFFE && c != 0xFFFF;
            appendUTF8(out, allowed ? c : char32_t(0xFFFD));
        }
        }
    }
    return out;
}

std::string groupedInFours(std::string_view text)
{
    std::string out;
    std::size_t inGroup = 0;
    for (std::string_view character : graphemes(text)) {
        // The space is added before the fifth character rather than after the fourth, so
        // "abcdefgh" becomes "abcd efgh" with no space at the end.
        if (inGroup == 4) {
            out += ' ';
            inGroup = 0;
        }
        out += character;
        ++inGroup;
    }
    return out;
}

// m_start stays an unclosed start tag. The three finishing methods are const and add their ending
// to a copy, so one element can be finished more than once.
Element::Element(std::string_view name) : m_name(name), m_start("<" + std::string(name)) {}

Element& Element::attr(std::string_view name, std::string_view value)
{
    m_start += ' ';
    m_start += name;
    m_start += "=\"";
    m_start += value;
    m_start += '"';
    return *this;
}

std::string Element::empty() const { return m_start + "/>"; }

std::string Element::holding(std::string_view content) const
{
    std::string out = open();
    out += content;
    out += "</";
    out += m_name;
    out += '>';
    return out;
}

std::string Element::open() const { return m_start + ">"; }

} // namespace velmora
