/*
 * Writes numbers and byte strings as hexadecimal text and reads such text back. Encoding gives
 * lowercase digits while decoding takes either case, so decoding and encoding again may change the
 * letters of a text.
 */
#include "VelmoraVault/Support/Hex.h"

namespace velmora {
namespace {

int digitValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string hexNumber(std::uint64_t number)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the last digit backwards, lowest four bits first, so leading zeros remain: 255
    // becomes fourteen zeros and "ff".
    for (int k = 15; k >= 0; --k, number >>= 4)
        text[static_cast<std::size_t>(k)] = kDigits[number & 0xF];
    return text;
}

std::string hexString(const std::uint8_t* data, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

std::string hexString(const Bytes& bytes) { return hexString(bytes.data(), bytes.size()); }

bool isLowerHex(std::string_view text)
{
    // Empty text passes, so a caller that needs a certain length must check it separately.
    for (const char c : text)
        if (!isLowerHexDigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<Bytes> hexDecode(std::string_view text)
{
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digitValue(static_cast<unsigned char>(text[i]));
        const int lo = digitValue(static_cast<unsigned char>(text[i + 1]));
        if (hi < 0 || lo < 0) return std::nullopt;
        // "7F" gives 7 * 16 + 15 = 127.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

} // namespace velmora
