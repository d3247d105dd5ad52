#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/MrtdError.h"

#include <cstddef>

namespace mrtd {

// The four suites PACE can agree. The value plus one is the last byte of
// the protocol identifier.
enum class CipherSuite : std::uint8_t {
    TripleDes = 0, // two-key triple DES (K1 K2 K1), retail MAC
    Aes128 = 1,
    Aes192 = 2,
    Aes256 = 3,
};

inline constexpr std::size_t DES_BLOCK_BYTES = 8;
inline constexpr std::size_t AES_BLOCK_BYTES = 16;
inline constexpr std::size_t MAC_BYTES = 8;

// 16, 16, 24 or 32 bytes.
std::size_t key_length(CipherSuite suite);
// 8 for triple DES, 16 for AES.
std::size_t block_size(CipherSuite suite);

// Padding method 2: 0x80, then zero bytes up to a multiple of `block`.
// Always adds at least one byte.
Bytes pad(ByteView data, std::size_t block);

// Everything before the last 0x80, which must be followed only by zero bytes.
MrtdResult<Bytes> unpad(ByteView data);

// Plain CBC, no padding added or removed. Key, IV and data lengths are
// checked in that order before any cryptographic work.
MrtdResult<Bytes> cbc_encrypt(CipherSuite suite, ByteView key, ByteView iv, ByteView data);
MrtdResult<Bytes> cbc_decrypt(CipherSuite suite, ByteView key, ByteView iv, ByteView data);

// cbc_encrypt with an all-zero IV of one block.
MrtdResult<Bytes> encrypt_zero_iv(CipherSuite suite, ByteView key, ByteView data);

// The suite's 8-byte MAC. The triple-DES retail MAC pads its input itself;
// AES-CMAC takes the data as it is (CMAC has its own last-block rule).
MrtdResult<Bytes> mac(CipherSuite suite, ByteView key, ByteView data);

// Same length and same bytes, in time that does not depend on where the
// first difference lies.
bool constant_time_equal(ByteView a, ByteView b);

} // namespace mrtd
