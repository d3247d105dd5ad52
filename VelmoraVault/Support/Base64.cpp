/*
 * Turns byte strings into base64 text and back. Both encoders share one routine and differ in
 * alphabet and padding. The two base64url decoders push six-bit values through an accumulator,
 * while the padded standard decoder takes four characters at a time through a table; the
 * either-alphabet decoder rewrites its text and hands it to that one. A decoder that meets
 * unacceptable text returns no value, never the bytes read so far.
 */
#include "VelmoraVault/Support/Base64.h"

#include <array>
#include <cstdint>

namespace velmora {
namespace {

constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63, or -1 for any other byte, "=" included; callers must test for -1 before pushing
// the value.
int urlValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

std::string encode(const Bytes& bytes, const char* alphabet, bool pad)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters, which is exact
    // with padding and at most two too many without.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The lone byte sits at the top of the 24-bit group, so the second character carries its
        // last two bits followed by four zero bits: 0xFF gives the values 63 and 48.
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

// Decodes six-bit values with a 24-bit accumulator; a byte is emitted whenever
// eight bits are pending. Reports the bits left over so callers can insist on
// zero padding bits.
struct Accumulator {
    std::uint32_t acc = 0;
    int pending = 0;
    Bytes out;

    void push(int value)
    {
        // Bits already emitted may linger above the lowest `pending` ones, so whoever reads `acc`
        // masks them off. At most six bits wait between pushes, so 24 are ample.
        acc = ((acc << 6) | std::uint32_t(value)) & 0xFFFFFF;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> pending) & 0xFF));
        }
    }
    // "QQ" yields 0x41 and leaves 0000, which passes; "QR" yields the same byte but leaves 0001,
    // which does not.
    bool leftoverBitsAreZero() const { return (acc & ((1u << pending) - 1)) == 0; }
};

} // namespace

std::string base64URLString(const Bytes& bytes) { return encode(bytes, kURLAlphabet, false); }

std::string base64String(const Bytes& bytes) { return encode(bytes, kStandardAlphabet, true); }

std::optional<Bytes> base64URLDecodeStrict(std::string_view text)
{
    // Any byte outside ASCII fails below, so counting bytes gives the same
    // verdict as counting scalars.
    if (text.size() % 4 == 1) return std::nullopt;
    Accumulator a;
    a.out.reserve(text.size() * 6 / 8);
    for (unsigned char c : text) {
        const int v = urlValue(c);
        if (v < 0) return std::nullopt;
        a.push(v);
    }
    if (!a.leftoverBitsAreZero()) return std::nullopt;
    // The move is spelled out because `out` is a member, and returning a member would otherwise
    // copy it.
    return std::move(a.out);
}

std::optional<Bytes> base64URLDecodeLenient(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '=') continue;
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
        kept += c;
    }
    // Counted only after the skipping, so "QQ==" and "Q Q" both count as two characters.
    if (kept.size() % 4 == 1) return std::nullopt;
    Accumulator a;
    a.out.reserve(kept.size() * 6 / 8);
    for (unsigned char c : kept) {
        const int v = urlValue(c);
        if (v < 0) return std::nullopt;
        a.push(v);
    }
    return std::move(a.out);
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    // Empty text passes this test and ends as an empty byte string, not as no value.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view body = text.substr(0, text.size() - padding);
    // A group with three or more pad characters, or a lone character before
    // the padding, is not base64.
    if (body.size() % 4 == 1) return std::nullopt;
    // Stored records carry sealed payloads of hundreds of kilobytes, so whole
    // groups are decoded through a table rather than bit by bit.
    static const auto table = [] {
        std::array<std::int8_t, 256> values{};
        values.fill(-1);
        for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kStandardAlphabet[i])] = static_cast<std::int8_t>(i);
        return values;
    }();
    const std::size_t whole = body.size() / 4;
    const std::size_t rest = body.size() % 4;
    // Two remaining characters hold one byte and three hold two, so 7 characters give 1 * 3 + 2 =
    // 5 bytes.
    Bytes out(whole * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(body.data());
    std::uint8_t* to = out.data();
    for (std::size_t g = 0; g < whole; ++g, in += 4, to += 3) {
        const int a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        // -1 has its sign bit set, so the combined value is negative as soon as one of the four is
        // invalid. This also catches an "=" inside the body.
        if ((a | b | c | d) < 0) return std::nullopt;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
        to[0] = static_cast<std::uint8_t>(v >> 16);
        to[1] = static_cast<std::uint8_t>(v >> 8);
        to[2] = static_cast<std::uint8_t>(v);
    }
    if (rest > 0) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < rest; ++i) {
            const int value = table[in[i]];
            if (value < 0) return std::nullopt;
            // The shifts are 18, 12 and 6, placing the characters as in a whole group; the spare
            // low bits are dropped without being tested.
            v |= std::uint32_t(value) << (18 - 6 * i);
        }
        to[0] = static_cast<std::uint8_t>(v >> 16);
        if (rest == 3) to[1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

std::optional<Bytes> base64DecodeEitherAlphabet(std::string_view text)
{
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // Six characters gain two "=". Five gain three, of which the decoder strips only two, so the
    // third stays in the body and the text is refused.
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    return base64Decode(standard);
}

} // namespace velmora
