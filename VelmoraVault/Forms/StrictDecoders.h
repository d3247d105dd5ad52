#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The strict readers of keys, byte strings and times inside signed forms: each
// value has exactly one accepted text, so a verifier that rebuilds the signed
// bytes from received text rebuilds exactly what was signed.
namespace velmora::Canonical {

// The refusal of the strict readers.
class StrictError : public Error {
public:
    enum Code { badEncoding, badTime };

    explicit StrictError(Code code);

    Code code() const { return m_code; }
    // "bad-encoding" or "bad-time".
    std::string_view rawValue() const;
    static std::optional<StrictError> fromRawValue(std::string_view raw);

    friend bool operator==(const StrictError& a, const StrictError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// The 26-byte DER header of a P-256 SubjectPublicKeyInfo with an uncompressed
// point, and the 21-byte AlgorithmIdentifier inside it.
const Bytes& p256Prefix();
const Bytes& p256AlgorithmID();

inline constexpr std::size_t kP256KeyBytes = 91;

// Unpadded base64url with zero bits left over; throws StrictError(badEncoding).
Bytes base64URLDecode(std::string_view text);

// A P-256 public key: strict base64url of exactly 91 bytes that begin with
// p256Prefix() and have 0x04 at byte 26. Structural only: whether the point is
// on the curve is the signature verifier's business. Throws
// StrictError(badEncoding).
Bytes decodeP256Key(std::string_view text);

// "p256", "foreign" (a well-formed key of another algorithm) or "bad".
std::string keyClass(const Bytes& key);
std::string keyClass(std::string_view text);

// One DER element at a position: single-byte tag, minimal definite length up
// to 65535. No value when it does not fit or is not minimal.
struct TLV {
    std::uint8_t tag = 0;
    std::size_t start = 0;
    std::size_t contentStart = 0;
    std::size_t contentEnd = 0;
    friend bool operator==(const TLV&, const TLV&) = default;
};
std::optional<TLV> readTLV(const Bytes& bytes, std::size_t position);

// The strict UTC time texts (20 or 24 characters); throw StrictError(badTime).
std::int64_t parseTime(std::string_view text);
Date parseDate(std::string_view text);
// Whole seconds, rounded toward minus infinity.
std::int64_t parseSeconds(std::string_view text);

// The 24-character time text every signed statement of the system carries.
std::string timeString(Date date);

// Lower-case hex of a key written in either base64 alphabet, padded or not,
// with or without white space; "" for no characters, "?" and the input for text
// that cannot be read. Used only to spot one key written twice.
std::string hexFromBase64(std::string_view text);

// Unpadded base64url of SHA-256 over the join-nonce tag's UTF-8 followed by
// the nonce: the commitment a joining device puts in its offer.
std::string joinNonceCommit(const Bytes& nonce);

} // namespace velmora::Canonical

template <>
struct std::hash<velmora::Canonical::StrictError> {
    std::size_t operator()(const velmora::Canonical::StrictError& e) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(e.code()));
    }
};
