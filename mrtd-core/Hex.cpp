/*
 * Converts between bytes and hexadecimal text; decoding holds the first digit of a pair until its
 * partner arrives, so white space may even split a pair.
 */
#include "mrtd-core/Hex.h"

namespace mrtd {

namespace {

int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Outside the digit range 0 to 15, so callers can test for a negative value.
    return -1;
}

bool is_skipped_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

} // namespace

std::optional<Bytes> hex_decode(std::string_view text)
{
    Bytes out;
    out.reserve(text.size() / 2);
    // -1 means no digit is pending. For "4 1", high becomes 4, the space leaves it alone, and 1
    // completes 0x41.
    int high = -1;
    for (const char c : text) {
        if (is_skipped_space(c)) {
            continue;
        }
        const int v = digit_value(c);
        if (v < 0) {
            return std::nullopt;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) {
        return std::nullopt;
    }
    return out;
}

std::string hex_encode(ByteView bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

} // namespace mrtd
