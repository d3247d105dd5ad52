/*
 * Converts P-256 signatures between DER and the fixed 64-byte r||s form. Both directions handle r
 * first and then s through one INTEGER helper each, and malformed input gives an empty optional.
 */
#include "VelmoraVault/Roster/SignatureEncoding.h"

namespace velmora {

namespace {

constexpr std::size_t kScalarBytes = kRawSignatureBytes / 2;

// Reads one INTEGER at pos into 32 bytes appended to out.
bool readInteger(const Bytes& der, std::size_t& pos, Bytes& out)
{
    if (pos >= der.size() || der[pos] != 0x02) return false;
    ++pos;
    if (pos >= der.size()) return false;
    const std::size_t length = der[pos++];
    // The 33rd byte leaves room for the 0x00 that DER puts before a value whose top bit is set.
    // Without such a zero, 33 bytes are refused below.
    if (length < 1 || length > kScalarBytes + 1) return false;
    if (der.size() - pos < length) return false;
    std::size_t start = pos;
    std::size_t end = pos + length;
    while (der[start] == 0x00 && end - start > 1) ++start;
    if (end - start > kScalarBytes) return false;
    out.insert(out.end(), kScalarBytes - (end - start), 0x00);
    out.insert(out.end(), der.begin() + static_cast<std::ptrdiff_t>(start), der.begin() + static_cast<std::ptrdiff_t>(end));
    pos = end;
    return true;
}

void writeInteger(const std::uint8_t* scalar, Bytes& out)
{
    std::size_t start = 0;
    while (start < kScalarBytes && scalar[start] == 0x00) ++start;
    Bytes body(scalar + start, scalar + kScalarBytes);
    if (body.empty()) body.push_back(0x00);
    // DER integers are signed, so a first byte of 0x80 or more needs a leading zero to stay
    // positive.
    if (body.front() >= 0x80) body.insert(body.begin(), 0x00);
    out.push_back(0x02);
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

} // namespace

std::optional<Bytes> ecdsaRawFromDER(const Bytes& der)
{
    std::size_t pos = 0;
    if (der.size() < 2 || der[0] != 0x30 || der[1] >= 0x80) return std::nullopt;
    pos = 2;
    Bytes raw;
    raw.reserve(kRawSignatureBytes);
    if (!readInteger(der, pos, raw) || !readInteger(der, pos, raw)) return std::nullopt;
    if (pos != der.size()) return std::nullopt;
    return raw;
}

std::optional<Bytes> ecdsaDERFromRaw(const Bytes& raw)
{
    if (raw.size() != kRawSignatureBytes) return std::nullopt;
    Bytes integers;
    writeInteger(raw.data(), integers);
    writeInteger(raw.data() + kScalarBytes, integers);
    // Two integers take at most 2 * (2 + 33) = 70 bytes, so the length fits the one-byte form.
    Bytes der{0x30, static_cast<std::uint8_t>(integers.size())};
    der.insert(der.end(), integers.begin(), integers.end());
    return der;
}

} // namespace velmora
