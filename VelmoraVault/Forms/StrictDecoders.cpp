/*
 * Turns received text into byte strings, keys and times, and refuses with StrictError what is not
 * in the one accepted form. A key goes through strict base64url and then a test of its fixed
 * bytes; sorting keys into classes starts with the same test and falls back to walking the DER
 * elements with readTLV. The time readers all go through parseTime and share its refusal.
 * hexFromBase64 stands apart: it takes loose spellings and marks unreadable text in its result
 * instead of throwing.
 */
#include "VelmoraVault/Forms/StrictDecoders.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <cmath>

namespace velmora::Canonical {
namespace {

// Indexed by StrictError::Code, so the order must follow the enumerators.
constexpr std::string_view kRawValues[] = {"bad-encoding", "bad-time"};

bool hasP256Shape(const Bytes& key)
{
    const Bytes& prefix = p256Prefix();
    // The size test comes first and keeps the compare and the read of byte 26 inside the key.
    return key.size() == kP256KeyBytes && std::equal(prefix.begin(), prefix.end(), key.begin()) &&
           key[prefix.size()] == 0x04;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // Integer division truncates toward zero, so an inexact negative quotient is one too high:
    // -1500 / 1000 gives -1 and becomes -2, while -2000 stays at -2.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

StrictError::StrictError(Code code) : Error(std::string(kRawValues[code])), m_code(code) {}

std::string_view StrictError::rawValue() const { return kRawValues[m_code]; }

std::optional<StrictError> StrictError::fromRawValue(std::string_view raw)
{
    if (raw == kRawValues[badEncoding]) return StrictError(badEncoding);
    if (raw == kRawValues[badTime]) return StrictError(badTime);
    return std::nullopt;
}

const Bytes& p256Prefix()
{
    static const Bytes prefix{0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                              0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
    return prefix;
}

const Bytes& p256AlgorithmID()
{
    // Skips the two-byte header of the outer SEQUENCE and takes bytes 2 to 22: tag 0x30, length
    // 0x13 and the 19 content bytes.
    static const Bytes id(p256Prefix().begin() + 2, p256Prefix().begin() + 23);
    return id;
}

Bytes base64URLDecode(std::string_view text)
{
    auto decoded = base64URLDecodeStrict(text);
    if (!decoded) throw StrictError(StrictError::badEncoding);
    return std::move(*decoded);
}

Bytes decodeP256Key(std::string_view text)
{
    Bytes key = base64URLDecode(text);
    if (!hasP256Shape(key)) throw StrictError(StrictError::badEncoding);
    return key;
}

std::optional<TLV> readTLV(const Bytes& bytes, std::size_t p)
{
    const std::size_t n = bytes.size();
    // Testing p > n first keeps the unsigned n - p from wrapping.
    if (p > n || n - p < 2) return std::nullopt;
    TLV tlv;
    tlv.tag = bytes[p];
    tlv.start = p;
    const std::uint8_t l = bytes[p + 1];
    std::size_t length = 0;
    std::size_t header = 0;
    if (l < 0x80) {
        length = l;
        header = 2;
    } else if (l == 0x81) {
        if (n - p < 3) return std::nullopt;
        length = bytes[p + 2];
        // Lengths below 128 have a one-byte form, so 0x81 0x05 is refused as not minimal.
        if (length < 0x80) return std::nullopt;
        header = 3;
    } else if (l == 0x82) {
        if (n - p < 4) return std::nullopt;
        // With a zero high byte the length would fit a shorter form.
        if (bytes[p + 2] == 0) return std::nullopt;
        length = std::size_t(bytes[p + 2]) * 256 + bytes[p + 3];
        header = 4;
    } else {
        return std::nullopt;
    }
    // Each accepted branch has shown that its header fits in n - p, so this subtraction cannot
    // wrap.
    if (length > n - p - header) return std::nullopt;
    tlv.contentStart = p + header;
    tlv.contentEnd = p + header + length;
    return tlv;
}

std::string keyClass(const Bytes& key)
{
    if (hasP256Shape(key)) return "p256";
    const auto outer = readTLV(key, 0);
    if (!outer || outer->tag != 0x30 || outer->contentEnd != key.size()) return "bad";
    const auto algorithm = readTLV(key, outer->contentStart);
    if (!algorithm || algorithm->tag != 0x30) return "bad";
    const auto bits = readTLV(key, algorithm->contentEnd);
    // The bit string must end exactly where the key ends, so trailing bytes make the key bad.
    if (!bits || bits->tag != 0x03 || bits->contentEnd != key.size()) return "bad";
    const Bytes& p256 = p256AlgorithmID();
    const std::size_t algorithmLength = algorithm->contentEnd - algorithm->start;
    if (algorithmLength == p256.size() &&
        std::equal(p256.begin(), p256.end(), key.begin() + static_cast<long>(algorithm->start)))
        return "bad"; // a P-256 key in any shape but the one accepted
    return "foreign";
}

std::string keyClass(std::string_view text)
{
    const auto decoded = base64URLDecodeStrict(text);
    if (!decoded) return "bad";
    return keyClass(*decoded);
}

std::int64_t parseTime(std::string_view text)
{
    const auto ms = parseTimeMillis(text);
    if (!ms) throw StrictError(StrictError::badTime);
    return *ms;
}

Date parseDate(std::string_view text) { return Date{static_cast<double>(parseTime(text)) / 1000.0}; }

std::int64_t parseSeconds(std::string_view text) { return floorDiv(parseTime(text), 1000); }

std::string timeString(Date date) { return velmora::timeString(date); }

std::string hexFromBase64(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    std::size_t count = 0;
    for (char32_t c : scalars(text)) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '=') continue;
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
        appendUTF8(kept, c);
        ++count;
    }
    // The mark "?" is no hex digit, so unreadable text cannot equal the hex of a readable key.
    const std::string unreadable = "?" + std::string(text);
    // Four characters carry three bytes; a single one left over holds six bits, too few for a
    // byte.
    if (count % 4 == 1) return unreadable;
    if (count == 0) return "";
    auto bytes = base64URLDecodeLenient(kept);
    if (!bytes) return unreadable;
    return hexString(*bytes);
}

std::string joinNonceCommit(const Bytes& nonce)
{
    std::string message(joinNonceTag);
    message.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    return base64URLString(sha256(std::string_view(message)));
}

} // namespace velmora::Canonical
