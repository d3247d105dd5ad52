/*
 * Converts 16-byte identifiers to and from hyphenated hexadecimal text and creates random ones.
 * Parsing takes digits of either case, while writing goes through one helper whose digit table
 * decides the case.
 */
#include "VelmoraVault/Roster/Uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace velmora {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

std::string text(const Uuid& uuid, const char* digits)
{
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, the ones
        // parse() demands.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[uuid.bytes[i] >> 4]);
        out.push_back(digits[uuid.bytes[i] & 0x0F]);
    }
    return out;
}

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    Uuid out;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        // The even nibble overwrites the byte and the odd one is merged in: "3f" gives 0x30, then
        // 0x3F. Hyphens do not advance the nibble count.
        auto& byte = out.bytes[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
        ++nibble;
    }
    return out;
}

Uuid Uuid::random()
{
    Uuid out;
    if (RAND_bytes(out.bytes.data(), static_cast<int>(out.bytes.size())) != 1)
        throw std::runtime_error("no randomness for a new identifier");
    // Fixes the version nibble to 4 and the top two bits of byte 8 to binary 10, keeping the other
    // bits random: 0xAB becomes 0x4B, and 0xFF becomes 0xBF.
    out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x40);
    out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
    return out;
}

std::string Uuid::lowerText() const { return text(*this, "0123456789abcdef"); }
std::string Uuid::upperText() const { return text(*this, "0123456789ABCDEF"); }

} // namespace velmora
