#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>

namespace velmora {

// The primitives of two-key triple-DES secure messaging and basic access
// control: key derivation from a key seed, DES and triple DES in CBC mode
// without padding, ISO/IEC 9797-1 padding method 2, the retail MAC,
// exclusive-or and a constant-time comparison. All stateless.
namespace SecureMessagingCrypto {

// Carries no sentence; its text is the case name with its value.
class Failure : public Error {
public:
    enum class Case { cryptoFailed, badLength };

    static Failure cryptoFailed(std::int32_t status);
    static Failure badLength();

    Case kind() const noexcept { return m_case; }
    std::int32_t status() const noexcept { return m_status; }

    friend bool operator==(const Failure& a, const Failure& b)
    {
        return a.m_case == b.m_case && a.m_status == b.m_status;
    }

private:
    Failure(Case kind, std::int32_t status, std::string text);
    Case m_case;
    std::int32_t m_status;
};

// Statuses of the cipher call.
inline constexpr std::int32_t kKeySizeError = -4310;
inline constexpr std::int32_t kAlignmentError = -4303;
inline constexpr std::int32_t kCipherError = -4300;

enum class Algorithm { des, tripleDES };
enum class Operation { encrypt, decrypt };

// 16 bytes: the first 16 bytes of SHA-1(seed ‖ counter as four big-endian
// bytes), with DES odd parity. Counter 1 gives an encryption key, 2 a MAC key.
Bytes deriveKey(const Bytes& seed, std::uint32_t counter);

// Every byte with an even number of one bits gets its lowest bit flipped.
Bytes adjustParity(const Bytes& key);

// One CBC pass without padding. DES takes an 8-byte key, triple DES a 24-byte
// key. A wrong key size or input that is not whole blocks fails with
// cryptoFailed.
Bytes crypt(Algorithm algorithm, Operation operation, const Bytes& key, const Bytes& iv, const Bytes& data);

// The 24-byte triple-DES form K1‖K2‖K1 of a 16-byte key; badLength otherwise.
Bytes tripleDESKey(const Bytes& key);

// ISO/IEC 9797-1 padding method 2: 80, then 00 up to a multiple of 8.
Bytes pad(const Bytes& data);
// The bytes before the last 80, after which only 00 may follow; badLength
// otherwise.
Bytes unpad(const Bytes& data);

// ISO/IEC 9797-1 MAC algorithm 3 with DES and padding method 2, under a
// 16-byte key: 8 bytes.
Bytes mac(const Bytes& message, const Bytes& key);

// Byte by byte, as long as the shorter input.
Bytes xorBytes(const Bytes& a, const Bytes& b);

// Different lengths are unequal; equal lengths are compared without stopping
// early.
bool constantTimeEqual(const Bytes& a, const Bytes& b);

} // namespace SecureMessagingCrypto

} // namespace velmora
