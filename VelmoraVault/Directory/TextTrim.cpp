/*
 * Strips white space from UTF-8 text by decoding one scalar at a time from each end, without
 * copying: the result is a view into the caller's text and lives only as long as it.
 */
#include "VelmoraVault/Directory/TextTrim.h"

#include <cstdint>

namespace velmora::directory_detail {

namespace {

bool isSpace(char32_t c, bool lineBreaksToo)
{
    const bool separator = c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x202F || c == 0x205F || c == 0x3000;
    const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    return separator || (lineBreaksToo && lineBreak);
}

// Length of the well-formed UTF-8 sequence at the front, with its scalar;
// 0 when it is not one.
std::size_t decodeFront(std::string_view s, char32_t& out)
{
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (n == 0 || n > s.size()) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E3 80 80 gives 3, then 0xC0, then 0x3000.
    char32_t c = b0 & (0x3F >> (n - 1));
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return n;
}

// Length of the UTF-8 sequence that ends the text, with its scalar.
std::size_t decodeBack(std::string_view s, char32_t& out)
{
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
        const auto b = static_cast<unsigned char>(s[s.size() - n]);
        // The first byte that is not a continuation must start a sequence filling exactly the n
        // bytes to the end; C3 A9 A9 decodes as 2 of 3 and yields 0.
        if ((b & 0xC0) != 0x80) return decodeFront(s.substr(s.size() - n), out) == n ? n : 0;
    }
    return 0;
}

} // namespace

std::string_view trimmedSpace(std::string_view text, bool lineBreaksToo)
{
    char32_t c = 0;
    while (true) {
        const std::size_t n = decodeFront(text, c);
        // Undecodable bytes stop the trimming and stay in the text.
        if (n == 0 || !isSpace(c, lineBreaksToo)) break;
        text.remove_prefix(n);
    }
    while (true) {
        const std::size_t n = decodeBack(text, c);
        if (n == 0 || !isSpace(c, lineBreaksToo)) break;
        text.remove_suffix(n);
    }
    return text;
}

} // namespace velmora::directory_detail
